// `tarn create TABLE --schema SCHEMA.json [--password-stdin]`: creates a new, empty table (its
// data file, index file and, with BLOB fields, its BLOB file) from the schema described in
// schema_json.h, and prints {"created": "DATA FILE"}.
//
// The password of an encrypted table ("encrypted": true) comes from the first line of
// standard input with --password-stdin, which is the way to give it. A "password" in the
// schema is taken only from a schema file that no one but its owner can read, so that the
// password never lies open on disk; giving it both ways is an error. The password is the
// bytes given, as `tarn dump --password-stdin` and the other commands read it back.
//
// An existing table is never emptied: a table of that name is refused. The engine checks the
// whole definition before any file is made (no fields, a field name that is empty, too long or
// used twice, a size or decimals out of range, a minimum above the maximum or a default outside
// them, ...) and removes what it made when the creation fails; its error is shown with the
// schema file and the field's position.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/file_handler.h"
#include "engine/base/memory_file.h"
#include "engine/data/data_file.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/schema_json.h"
#include "tools/tarn/table_writing.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kUsage = "create TABLE --schema SCHEMA.json [--password-stdin]";

tarntool::TJsonValue ReadSchemaFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read the schema file " + path + ": " + std::strerror(errno));
  try {
    return tarntool::ParseJson(text.str());
  } catch (const tarntool::EJsonParseError& e) {
    throw tarntool::EJsonError("schema file " + path + ": " + e.what());
  }
}

bool ReadableByOthers(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot read the schema file " + path);
  return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// The password the new table is enciphered with, "" for a table that is not encrypted.
std::string ChoosePassword(const tarntool::TTableSchema& schema, const tarntool::TWriteArguments& arguments,
                           const std::string& schemaPath) {
  std::string password = schema.Password;
  if (arguments.PasswordFromStdin) {
    if (!password.empty())
      throw std::runtime_error("the password is given both in the schema and on standard input");
    password = tarntool::ReadPasswordLine();
  } else if (!password.empty() && ReadableByOthers(schemaPath)) {
    throw std::runtime_error("the schema file " + schemaPath +
                             " holds a password but others may read it: make it readable by its owner "
                             "only (chmod 600) or give the password with --password-stdin");
  }
  if (!schema.Encrypted && !password.empty())
    throw std::runtime_error("a password is given for a table that is not encrypted (\"encrypted\": false)");
  return password;
}

// Which field of the schema the engine's last error names, as " field N", or "".
std::string FieldContext(const std::vector<std::string>& names) {
  std::string named = tarn::GetErrorContextText(0);
  if (named.empty()) return {};
  auto it = std::find(names.begin(), names.end(), named);
  return it == names.end() ? std::string() : " field " + std::to_string(it - names.begin() + 1);
}

int RunCreate(const std::vector<std::string>& args) {
  tarntool::TWriteArguments arguments = tarntool::ParseWriteArguments(args, kUsage, {"--schema"}, {});
  const std::string& schemaPath = arguments.Values.at("--schema");
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  file.SetFileName(arguments.Table);
  file.SetExclusive(true);
  tarntool::TTableSchema schema = tarntool::ParseTableSchema(ReadSchemaFile(schemaPath), file.FileName());
  std::string password = ChoosePassword(schema, arguments, schemaPath);
  // The engine reads an empty password as "not encrypted"; an encrypted table needs one.
  if (schema.Encrypted && password.empty()) tarn::RaiseEngineError(tarn::errInvalidPassword, file.FileName());
  if (file.FileExists())
    throw std::runtime_error("the table " + tarn::ResolveFileNameCase(file.FileName()) + " already exists");
  tarn::TTableCreateOptions options = schema.Options;
  options.Password = password;
  std::vector<std::string> names;
  for (const tarn::TFieldDescriptor& field : schema.Fields) names.push_back(tarn::ShortString(tarn::TrimBlanks(field.FieldName)));
  try {
    file.CreateTableFiles(std::move(schema.Fields), std::move(schema.Indexes), options);
  } catch (const tarn::ETarnEngineError& e) {
    throw std::runtime_error("schema file " + schemaPath + FieldContext(names) + ": " + e.what());
  }
  std::string created = file.FileName();
  file.CloseTable();
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("created"), json.String(tarntool::FileNameToUtf8(created));
  json.EndObject();
  std::cout << json.Text() << '\n';
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(create, "create", kUsage, RunCreate);
