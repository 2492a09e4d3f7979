#pragma once
// A run project saved into the bench's folder and read back from its file,
// as closing and opening it again would.

#include "ProjectFile.h"
#include "ProjectOps.h"
#include "RunFixture.h"

#include <gtest/gtest.h>

#include <optional>

// The stored results as the file gives them back; none, with a test
// failure, when saving or reading fails.
inline std::optional<Control_DataBase> savedAndReopened(RunBench& bench, Project& p, const QString& fileName) {
  p.R.model_name_dir = bench.dir.path() + "/" + fileName;
  QString error;
  if (!saveProject(p.R, p.S, &error)) {
    ADD_FAILURE() << "not saved: " << error.toStdString();
    return std::nullopt;
  }
  const ProjectFile::ReadResult read = ProjectFile::readFile(p.R.model_name_dir);
  if (read.status != ProjectFile::ReadStatus::Ok) {
    ADD_FAILURE() << "not read back: " << fileName.toStdString();
    return std::nullopt;
  }
  return read.store;
}
