#include "platform/system/file_batch.h"

#include <utility>

#include "platform/system/read_only_file.h"

// Windows opens and reads each file with calls of its own: there is no batch.

struct FileBatch::Ring {};

FileBatch::FileBatch(std::size_t mostFiles, std::function<bool()> stopRequested)
    : stopRequested_(std::move(stopRequested)), mostFiles_(mostFiles) {}

FileBatch::~FileBatch() = default;

void FileBatch::OpenAndReadFirst(std::span<const Job> jobs, std::size_t, bool) {
  for (const Job& job : jobs) {
    if (!job.file->IsOpen()) {
      job.file->OpenHeld(*job.entry);
    }
  }
}

void FileBatch::CloseLater(ReadOnlyFile& file) {
  file.Close();
}

void FileBatch::CloseHeldFiles() {}

std::uint64_t FileBatch::FilesOpenedInBatches() {
  return 0;
}

void FileBatch::Forbid(bool) {}

void FileBatch::Refuse(Refusal, int) {}
