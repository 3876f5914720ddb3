// fuzz_status - what another station may find in the status file: its bytes
// through the record decoder, and the file through kestrel-status.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "records/status_file.h"
#include "kestrel-status/status_reader.h"
#include "scratch_file.h"

namespace {

void NoPause(unsigned) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::uint8_t bytes[StatusFileSize] = {};
  std::memcpy(bytes, data, size < StatusFileSize ? size : StatusFileSize);
  StatusSnapshot s;
  if (DecodeStatusRecords(bytes, s) == StatusDecode::Ok) {
    if (s.Name.size() > StatusNameMax) std::abort();
    // What was decoded encodes back to the same name record.
    std::uint8_t record[StatusRecordSize];
    EncodeNameRecord(s.Name.view(), record);
    if (record[0] != s.Name.size()) std::abort();
  }

  const char* path = fuzz_support::ScratchPath("kestrel-fuzz-status");
  fuzz_support::WriteScratch(path, data, size);
  static std::FILE* sink = std::fopen("/dev/null", "w");
  static volatile std::sig_atomic_t stop = 1;
  const StatusReaderIo io{sink, sink, NoPause, &stop};
  const char* argv[] = {"kestrel-status", path};
  const int status = RunStatusReader(2, argv, io);
  // 0 shown, 1 not readable, 2 not a status file.
  if (status < 0 || status > 2) std::abort();
  return 0;
}
