#pragma once
// A step run in a child process whose address space ends a given number of
// bytes past what the process uses when it forks: how the import tests play
// a machine with little memory without taking the machine's.

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>

// The child's exit status: 0 when `step` returns true, 1 when it returns
// false, 2 when it throws, 3 when the limit cannot be set; -1 when the child
// did not exit. The child never returns into the test's own loop.
inline int in_child_with_room(rlim_t room_bytes, const std::function<bool()>& step) {
  const pid_t child = fork();
  if (child == 0) {
    QFile statm("/proc/self/statm");
    const double used = statm.open(QIODevice::ReadOnly)
                            ? statm.readLine().split(' ').value(0).toDouble() * double(sysconf(_SC_PAGESIZE))
                            : 0;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(used) + room_bytes;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    try {
      _exit(step() ? 0 : 1);
    } catch (const std::exception& e) {
      fprintf(stderr, "the step threw: %s\n", e.what());
    } catch (...) {
    }
    _exit(2);
  }
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
