// `tarn count TABLE [--index NAME | --primary] [--range LOW HIGH]`: the number of records in the
// view, from the index's subtree counts (natural order counts the live records).
#include <iostream>

#include "engine/base/engine_session.h"
#include "tools/tarn/index_view.h"
#include "tools/tarn/table_reading.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kUsage =
    "usage: tarn count TABLE [--primary | --index NAME] [--range LOW HIGH] [--filter TEXT "
    "[--case-insensitive] [--no-partial]] [--password-stdin]";

int RunCount(const std::vector<std::string>& args) {
  tarntool::TTableArguments arguments = tarntool::ParseTableArguments(args, kUsage);
  std::vector<std::string> rest;
  tarntool::TViewSpec spec = tarntool::ParseViewOptions(arguments.Rest, kUsage, rest);
  if (!rest.empty() || spec.Count || spec.From != 1) throw tarntool::UsageError{kUsage};
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForReading(file, arguments);
  int32_t count = 0;
  {
    tarntool::TTableView view(file, spec);
    count = view.RecordCount();
  }
  file.CloseTable();
  std::cout << count << "\n";
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(count, "count",
                      "count TABLE [--primary | --index NAME] [--range LOW HIGH]   records in the view",
                      RunCount);
