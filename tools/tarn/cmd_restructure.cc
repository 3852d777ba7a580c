// `tarn restructure TABLE --schema SCHEMA.json [--no-backups] [--password-stdin]`: gives an
// existing table a new definition, in the schema format of `tarn create` (schema_json.h), and
// prints one line:
//   {"restructured": "DATA FILE", "kind": "full rebuild" | "index rebuild" | "rewrite in place",
//    "records_copied": N, "records_indexed": N, "records_lost": N}
// Each field of the schema may name in "from" the old field whose values it takes. A field
// without "from" takes the old field of its own name; a name the table does not have makes a
// new, empty field. Old fields that no new field takes are dropped.
//
// The engine decides the kind of change: new names and descriptions are written in place, new
// or changed indexes are rebuilt (the old index file stays as ".IBK"), anything else copies
// every record into the new structure (the old files stay as ".DBK", ".IBK", ".BBK"). With
// --no-backups the old files are deleted instead. A value or record that cannot be carried
// over is reported on standard error, one JSON line each:
//   {"data_lost": CAUSE, "reason": "...", "context": "INDEX OR FIELD NAME"}
// and the restructure goes on. The table must not be in use (the engine opens it
// exclusively). With --password-stdin the first line of standard input is the password of an
// encrypted table, and the password of the new definition when the schema says "encrypted".
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/memory_file.h"
#include "engine/data/data_file.h"
#include "engine/data/table_definition.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/stop_signals.h"
#include "tools/tarn/schema_json.h"
#include "tools/tarn/table_writing.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kUsage = "restructure TABLE --schema SCHEMA.json [--no-backups] [--password-stdin]";

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read the schema file " + path + ": " + std::strerror(errno));
  return text.str();
}

// The schema's fields' "from" members (empty where a field has none), and the schema without
// them, which is then a schema of `tarn create`.
struct TRestructureSchema {
  std::vector<std::optional<std::string>> From;
  tarntool::TJsonValue CreateSchema;
};

TRestructureSchema ReadRestructureSchema(const std::string& path) {
  tarntool::TJsonValue root;
  try {
    root = tarntool::ParseJson(ReadTextFile(path));
  } catch (const tarntool::EJsonParseError& e) {
    throw tarntool::EJsonError("schema file " + path + ": " + e.what());
  }
  if (root.Kind() != tarntool::TJsonKind::kObject) throw tarntool::EJsonError("schema: a JSON object is expected");
  TRestructureSchema schema;
  tarntool::TJsonWriter writer;
  writer.BeginObject();
  for (const tarntool::TJsonMember& member : root.Members()) {
    writer.Key(member.name);
    if (member.name != "fields" || member.value.Kind() != tarntool::TJsonKind::kArray) {
      tarntool::WriteJson(member.value, writer);
      continue;
    }
    writer.BeginArray();
    for (const tarntool::TJsonValue& field : member.value.Items()) {
      std::optional<std::string> from;
      if (field.Kind() != tarntool::TJsonKind::kObject) {
        tarntool::WriteJson(field, writer);
        schema.From.push_back(from);
        continue;
      }
      writer.BeginObject();
      for (const tarntool::TJsonMember& item : field.Members()) {
        if (item.name == "from") {
          if (item.value.Kind() != tarntool::TJsonKind::kString)
            throw tarntool::EJsonError("field " + std::to_string(schema.From.size() + 1) + ": \"from\" must be a string");
          from = item.value.AsString();
          continue;
        }
        writer.Key(item.name);
        tarntool::WriteJson(item.value, writer);
      }
      writer.EndObject();
      schema.From.push_back(from);
    }
    writer.EndArray();
  }
  writer.EndObject();
  schema.CreateSchema = tarntool::ParseJson(writer.Text());
  return schema;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The table's fields as they are now, and its locale (for the names in "from").
struct TOldTable {
  std::vector<tarn::TFieldDescriptor> Fields;
  uint16_t LanguageID = 0;
  uint16_t SortID = 0;
};

TOldTable ReadOldTable(const std::string& table) {
  tarn::TDataFile file;
  file.SetFileName(table);
  file.SetExclusive(true);
  file.SetReadOnly(true);
  file.OpenTable();
  TOldTable old{file.FieldDescriptors(), file.Header().LanguageID, file.Header().SortID};
  file.CloseTable();
  return old;
}

// Each new field's FieldNumber names the old field it takes its values from; fields that take
// none get numbers above the old ones. Index fields, named by position in the schema, are then
// named by these numbers.
void NumberFields(tarn::TDataFile::TTableDefinition& definition, const TRestructureSchema& schema,
                  const TOldTable& old) {
  uint16_t nextNew = static_cast<uint16_t>(old.Fields.size() + 1);
  for (size_t i = 0; i < definition.Fields.size(); ++i) {
    tarn::TFieldDescriptor& field = definition.Fields[i];
    const std::optional<std::string>& from = schema.From[i];
    std::string source = from ? tarntool::TableBytesOf(old.LanguageID, old.SortID, *from, "\"from\"")
                              : field.FieldName;
    source = tarn::TrimBlanks(source);
    auto match = std::find_if(old.Fields.begin(), old.Fields.end(), [&](const tarn::TFieldDescriptor& f) {
      return SameName(f.FieldName, source);
    });
    if (match != old.Fields.end()) {
      field.FieldNumber = match->FieldNumber;
    } else if (from) {
      throw tarntool::EJsonError("field " + tarntool::Latin1ToUtf8(field.FieldName) + ": \"from\" names no field of the table: \"" + *from + "\"");
    } else {
      field.FieldNumber = nextNew++;
    }
  }
  for (tarn::TIndexDescriptor& index : definition.Indexes) {
    for (int k = 0; k < index.FieldCount; ++k) {
      uint16_t& number = index.FieldNumbers[static_cast<size_t>(k)];
      number = definition.Fields[static_cast<size_t>(number - 1)].FieldNumber;
    }
  }
}

bool ReadableByOthers(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot read the schema file " + path);
  return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// The password of the new definition, "" for a table that is not to be encrypted.
std::string NewPassword(const tarntool::TTableSchema& schema, const std::string& stdinPassword,
                        const std::string& schemaPath, const std::string& fileName) {
  std::string password = schema.Password;
  if (!password.empty() && ReadableByOthers(schemaPath)) {
    throw std::runtime_error("the schema file " + schemaPath +
                             " holds a password but others may read it: make it readable by its owner "
                             "only (chmod 600) or give the password with --password-stdin");
  }
  if (password.empty()) password = stdinPassword;
  if (!schema.Encrypted) {
    if (!schema.Password.empty())
      throw std::runtime_error("a password is given for a table that is not encrypted (\"encrypted\": false)");
    return "";
  }
  if (password.empty()) tarn::RaiseEngineError(tarn::errInvalidPassword, fileName);
  return password;
}

const char* CauseText(int cause) {
  switch (cause) {
    case tarn::kLostDuplicateKey: return "duplicate key";
    case tarn::kLostValueCheck: return "value check";
    case tarn::kLostField: return "field dropped";
    case tarn::kLostConversion: return "conversion failed";
    default: return "write error";
  }
}

const char* KindText(tarn::TRestructureKind kind) {
  switch (kind) {
    case tarn::TRestructureKind::kFullRebuild: return "full rebuild";
    case tarn::TRestructureKind::kIndexRebuild: return "index rebuild";
    default: return "rewrite in place";
  }
}

void ReportDataLost(int cause, const std::string& context, bool&, bool&) {
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("data_lost"), json.Number(cause);
  json.Key("reason"), json.String(CauseText(cause));
  json.Key("context"), json.String(tarntool::Latin1ToUtf8(context));
  json.EndObject();
  std::cerr << json.Text() << '\n';
}

int RunRestructure(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  bool noBackups = false;
  for (const std::string& arg : args) {
    if (arg == "--no-backups") {
      noBackups = true;
    } else {
      rest.push_back(arg);
    }
  }
  tarntool::TWriteArguments arguments = tarntool::ParseWriteArguments(rest, kUsage, {"--schema"}, {});
  const std::string& schemaPath = arguments.Values.at("--schema");
  tarn::TEngineScope engine;
  std::string stdinPassword;
  if (arguments.PasswordFromStdin) {
    stdinPassword = tarntool::ReadPasswordLine();
    if (!stdinPassword.empty()) tarn::GetCurrentFileSession()->AddPassword(tarn::ShortString(stdinPassword));
  }
  tarn::TDataFile file;
  file.SetFileName(arguments.Table);
  file.SetExclusive(true);
  TRestructureSchema restructureSchema = ReadRestructureSchema(schemaPath);
  TOldTable old = ReadOldTable(arguments.Table);
  tarntool::TTableSchema schema = tarntool::ParseTableSchema(restructureSchema.CreateSchema, file.FileName());

  tarn::TDataFile::TTableDefinition definition;
  definition.Fields = std::move(schema.Fields);
  definition.Indexes = std::move(schema.Indexes);
  definition.Options = schema.Options;
  definition.Options.Password = NewPassword(schema, stdinPassword, schemaPath, file.FileName());
  definition.NoBackups = noBackups;
  NumberFields(definition, restructureSchema, old);

  tarntool::TStopSignals signals;
  tarn::TDataFile::TRestructureResult result = file.RestructureTable(definition, nullptr, ReportDataLost);
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("restructured"), json.String(tarntool::FileNameToUtf8(file.FileName()));
  json.Key("kind"), json.String(KindText(result.Kind));
  json.Key("records_copied"), json.Number(static_cast<int64_t>(result.RecordsCopied));
  json.Key("records_indexed"), json.Number(static_cast<int64_t>(result.RecordsIndexed));
  json.Key("records_lost"), json.Number(static_cast<int64_t>(result.RecordsLost));
  json.EndObject();
  std::cout << json.Text() << '\n';
  if (tarntool::TStopSignals::Requested() != 0)
    return tarntool::TStopSignals::Report("the restructure was finished first");
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(restructure, "restructure", kUsage, RunRestructure);
