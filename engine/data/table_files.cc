#include "engine/data/table_files.h"

#include "engine/base/engine_error.h"

namespace tarn {

void RenameInMemory(const std::vector<TRenameJournal::TStep>& steps) {
  size_t done = 0;
  try {
    for (; done < steps.size(); ++done) TTableFileName(steps[done].From, true).RenameTo(steps[done].To);
  } catch (...) {
    while (done-- > 0) {
      try {
        TTableFileName(steps[done].To, true).RenameTo(steps[done].From);
      } catch (const ETarnEngineError&) {
        // The first failure is the one the caller sees.
      }
    }
    throw;
  }
}

}  // namespace tarn
