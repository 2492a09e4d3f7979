#pragma once
// A size in bytes as the messages show it: "512 bytes", "95.4 MB", "3.1 GB".

#include <QString>

QString sizeText(double bytes, int decimals = 1);
