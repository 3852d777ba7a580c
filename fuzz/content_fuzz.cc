// Unpacks arbitrary bytes as a Content value. Whatever it gets, the reader must return a result
// or raise EContentError; an archive result must be vouched for by the entry's CRC-32, which
// the round trip through the packer checks from the other side. The literal census reads the
// same bytes as a deflate stream. Unpacked with and without progress reports (the piecewise
// and the whole-buffer inflater), the value must give the same result or the same error.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "content/content_archive.h"
#include "content/content_packer.h"
#include "content/deflate_census.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> value(data, size);
  std::optional<tarvalo::TUnpackResult> withProgress;
  std::optional<std::string> errorWithProgress;
  try {
    withProgress = tarvalo::UnpackContent(value, [](int percent) {
      if (percent < 0 || percent > 100) std::abort();
    });
    if (withProgress->kind == tarvalo::TUnpackKind::Raw &&
        !std::equal(withProgress->text.begin(), withProgress->text.end(), value.begin(),
                    value.end())) {
      std::abort();
    }
  } catch (const tarvalo::EContentError& error) {
    errorWithProgress = error.what();
  }
  try {
    tarvalo::TUnpackResult whole = tarvalo::UnpackContent(value);
    if (!withProgress || whole.kind != withProgress->kind || whole.text != withProgress->text ||
        whole.archiveSize != withProgress->archiveSize) {
      std::abort();
    }
  } catch (const tarvalo::EContentError& error) {
    if (errorWithProgress != error.what()) std::abort();
  }
  tarvalo::CountFirstBlockLiterals(value);

  tarvalo::TUnpackResult again = tarvalo::UnpackContent(tarvalo::PackContent(value, {}));
  if (again.kind != tarvalo::TUnpackKind::Archive ||
      !std::equal(again.text.begin(), again.text.end(), value.begin(), value.end())) {
    std::abort();
  }
  return 0;
}
