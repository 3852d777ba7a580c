// TTarnMasterLink: the data link of a detail table to its master's data source. It holds the
// MasterFields text and the master's field objects named by it, and tells its table when the
// master's current record changed (the detail then follows it with a range) and when the
// master went away (the detail's range is cancelled).
//
// Invariants: Fields() is empty while the link is inactive; otherwise it holds the master
// dataset's fields named in FieldNames(), in that order, as of the last re-evaluation (the
// master opened, closed or changed its layout, or the names changed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/field.h"

namespace tarn {

class TTarnTable;

class TTarnMasterLink : public platform::TDataLink {
 public:
  explicit TTarnMasterLink(TTarnTable& table) : table_(table) {}

  // The link of `table`, made when first needed.
  static TTarnMasterLink& Of(TTarnTable& table);

  const std::string& FieldNames() const { return fieldNames_; }
  // Stores the names and re-evaluates the link.
  void SetFieldNames(std::string_view names);
  const std::vector<platform::TField*>& Fields() const { return fields_; }
  // Active with at least one master field: the detail follows the master.
  bool Following() const { return Active() && !fields_.empty(); }

 protected:
  void ActiveChanged() override { Evaluate(); }
  void LayoutChanged() override { Evaluate(); }
  void RecordChanged(platform::TField* field) override;

 private:
  // The master fields found again; an error leaves the list empty and passes on. An open
  // detail (not being destroyed) then follows the master or lets it go.
  void Evaluate();

  TTarnTable& table_;
  std::string fieldNames_;
  std::vector<platform::TField*> fields_;
};

}  // namespace tarn
