#pragma once
// A payload on its way to a file: counted and hashed as it passes, in
// pieces of a fixed size, so that the header can be written after it without
// the payload ever being whole in memory.

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>

#include <algorithm>
#include <atomic>

namespace ProjectFile {

class PayloadSink : public QIODevice {
 public:
  explicit PayloadSink(QIODevice* target, bool hashed = true, std::atomic<quint64>* progress = nullptr)
      : target_(target), hashed_(hashed), progress_(progress) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  ~PayloadSink() override { close(); }

  // False when the target refused a write; the hash then means nothing.
  bool finish() {
    pass();
    return ok_;
  }
  quint64 length() const { return length_; }
  QByteArray hash() const { return hash_.result(); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (!ok_) return -1;
    if (size >= PieceBytes) {  // a stored array: straight through, without a copy
      pass();
      forward(data, size);
    } else {
      piece_.append(data, int(size));
      if (piece_.size() >= PieceBytes) pass();
    }
    return ok_ ? size : -1;
  }

 private:
  static constexpr int PieceBytes = 1 << 16;
  void pass() {
    if (piece_.isEmpty()) return;
    forward(piece_.constData(), piece_.size());
    piece_.clear();
  }
  void forward(const char* data, qint64 size) {
    // The hash takes int-sized pieces.
    for (qint64 done = 0; hashed_ && done < size;) {
      const int n = int(std::min<qint64>(size - done, 1 << 30));
      hash_.addData(data + done, n);
      done += n;
    }
    // The target takes a stored array in pieces, so that the count of the
    // bytes written moves while it passes.
    for (qint64 done = 0; target_ && ok_ && done < size;) {
      const qint64 n = std::min<qint64>(size - done, qint64(64) << 20);
      if (target_->write(data + done, n) != n) ok_ = false;
      done += n;
      if (progress_) progress_->fetch_add(quint64(n), std::memory_order_relaxed);
    }
    length_ += quint64(size);
  }

  QIODevice* target_;
  bool hashed_;
  std::atomic<quint64>* progress_;
  QByteArray piece_;
  QCryptographicHash hash_{QCryptographicHash::Sha256};
  quint64 length_ = 0;
  bool ok_ = true;
};

}  // namespace ProjectFile
