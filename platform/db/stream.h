// TStream: the byte stream through which BLOB values are read and written.
#pragma once

#include <cstdint>

namespace platform {

enum TSeekOrigin : std::uint8_t { soFromBeginning, soFromCurrent, soFromEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position; returns the bytes read (fewer at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes count bytes at the position; returns the bytes written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soFromBeginning); }
  std::int64_t Size() {
    const std::int64_t position = Position();
    const std::int64_t size = Seek(0, soFromEnd);
    SetPosition(position);
    return size;
  }
};

}  // namespace platform
