// A restructure that dies: runs the full rebuild of WiderNameDefinition on the table named by
// the first argument, with the process killed (SIGKILL) just before the Nth disk operation of
// one kind ("write", "sync" or "rename"), or with "stop" after the arguments stopped there
// (SIGSTOP) until it is continued. Prints "done" when the rebuild returned.
//   data_restructure_crash_helper TABLE KIND N BACKUPS(0|1) [stop]
#include <iostream>
#include <string>

#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "tests/engine/data/restructure_crash_table.h"

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "stop")) {
    std::cerr << "usage: data_restructure_crash_helper TABLE write|sync|rename N 0|1 [stop]\n";
    return 2;
  }
  const std::string kind = argv[2];
  tarn::TFileFault fault;
  fault.Kind = kind == "write" ? tarn::TFileFaultKind::kWrite
               : kind == "sync" ? tarn::TFileFaultKind::kSync
                                : tarn::TFileFaultKind::kRename;
  fault.Nth = std::stoll(argv[3]);
  fault.Kill = argc == 5;
  fault.Stop = argc == 6;
  tarn::TEngineScope engine;
  tarn::TDataFile table;
  table.SetFileName(argv[1]);
  table.SetExclusive(true);
  try {
    tarn::ArmFileFault(fault);
    table.RestructureTable(tarntest::WiderNameDefinition(std::string(argv[4]) == "1"), nullptr, nullptr);
    tarn::DisarmFileFault();
  } catch (const tarn::ETarnEngineError& e) {
    std::cout << "error " << e.Code() << std::endl;
    return 1;
  }
  std::cout << "done" << std::endl;
  return 0;
}
