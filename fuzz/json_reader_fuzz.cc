// Arbitrary bytes through the JSON reader; whatever it reads must survive the writer and a
// second reading.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/tarn/json_reader.h"
#include "tools/tarn/json_writer.h"

namespace {

using tarntool::TJsonKind;
using tarntool::TJsonValue;

// The writer carries a number as an int64 or as a double, so the second reading must give the
// same double (a zero may lose its sign when written as the integer 0) and the same integer
// when the first had one; everything else must be identical.
bool SameAfterWriting(const TJsonValue& read, const TJsonValue& reread) {
  if (read.Kind() != reread.Kind()) return false;
  switch (read.Kind()) {
    case TJsonKind::kNull: return true;
    case TJsonKind::kBool: return read.AsBool() == reread.AsBool();
    case TJsonKind::kNumber:
      if (read.IsInt64() && (!reread.IsInt64() || read.AsInt64() != reread.AsInt64())) return false;
      return read.AsDouble() == reread.AsDouble();
    case TJsonKind::kString: return read.AsString() == reread.AsString();
    case TJsonKind::kArray: {
      const auto& items = read.Items();
      const auto& again = reread.Items();
      if (items.size() != again.size()) return false;
      for (size_t i = 0; i < items.size(); ++i) {
        if (!SameAfterWriting(items[i], again[i])) return false;
      }
      return true;
    }
    case TJsonKind::kObject: {
      const auto& members = read.Members();
      const auto& again = reread.Members();
      if (members.size() != again.size()) return false;
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].name != again[i].name) return false;
        if (!SameAfterWriting(members[i].value, again[i].value)) return false;
      }
      return true;
    }
  }
  return false;
}

// Every string that fits Latin-1 must turn back into the same UTF-8.
void CheckLatin1(const TJsonValue& value) {
  if (value.Kind() == TJsonKind::kString) {
    if (auto latin1 = tarntool::Utf8ToLatin1(value.AsString())) {
      if (tarntool::Latin1ToUtf8(*latin1) != value.AsString()) std::abort();
    }
  } else if (value.Kind() == TJsonKind::kArray) {
    for (const TJsonValue& item : value.Items()) CheckLatin1(item);
  } else if (value.Kind() == TJsonKind::kObject) {
    for (const auto& member : value.Members()) CheckLatin1(member.value);
  } else if (value.Kind() == TJsonKind::kNumber && !std::isfinite(value.AsDouble())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TJsonValue value;
  try {
    value = tarntool::ParseJson(bytes);
  } catch (const tarntool::EJsonParseError&) {
    return 0;
  }
  CheckLatin1(value);
  tarntool::TJsonWriter writer;
  tarntool::WriteJson(value, writer);
  // No exception may escape from here: the writer's text must always read back.
  const TJsonValue again = tarntool::ParseJson(writer.Text());
  if (!SameAfterWriting(value, again)) std::abort();
  return 0;
}
