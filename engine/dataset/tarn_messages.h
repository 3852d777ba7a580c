// The messages of the dataset layer, raised as the framework's database error; "%s" stands for
// the name concerned.
#pragma once

#include <string_view>

namespace tarn {

// Holds the default session's name and the fixed error texts about sessions, databases and table
// handles. They are views of string literals, valid for the whole run, and being inline they can
// be included in many source files without duplicate definitions.
inline constexpr std::string_view kDefaultSessionName = "Default";

// Texts with a placeholder take exactly one name; for Main this one reads "Session name Main
// already exists."
inline constexpr std::string_view kDuplicateSessionName = "Session name %s already exists.";
inline constexpr std::string_view kInvalidSessionName = "Session name %s is not valid.";
inline constexpr std::string_view kDatabaseNameMissing = "Database name is missing.";
inline constexpr std::string_view kInvalidDatabaseName = "Database name %s is not valid.";
inline constexpr std::string_view kDuplicateDatabaseName = "Database name %s already exists.";
inline constexpr std::string_view kSessionNameMissing = "Session name is missing.";
// Raised when a dataset's database name is changed while the dataset is active or its database is
// in use.
inline constexpr std::string_view kDatabaseOpen =
    "Cannot perform this operation on an open database.";
inline constexpr std::string_view kSessionActive =
    "Cannot perform this operation on an active session.";
inline constexpr std::string_view kAutoSessionActive =
    "Cannot perform this operation on the active auto-session.";
inline constexpr std::string_view kAutoSessionExclusive =
    "The active auto-session can be the only active session.";
inline constexpr std::string_view kAutoSessionExists = "This auto-session already exists.";
inline constexpr std::string_view kHandleError = "Error creating table handle.";
inline constexpr std::string_view kNoTableName = "Missing table name.";

}  // namespace tarn
