// Message texts of the dataset framework. "%s" marks where DatabaseErrorFmt puts a name.
#pragma once

#include <string_view>

namespace platform {

// Raised by CheckInactive in every state but dsInactive.
inline constexpr std::string_view SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view SDataSetClosed =
    "Cannot perform this operation on a closed dataset";
// Raised by Delete when no record is active; deleting an unposted insert cancels it instead.
inline constexpr std::string_view SDataSetEmpty =
    "Cannot perform this operation on an empty dataset";
// Raised when GetCanModify() is false, before BeforeEdit or BeforeInsert fires.
inline constexpr std::string_view SDataSetReadOnly = "Cannot modify a read-only dataset";
// UpdateRecord also accepts dsSetKey, dsCalcFields, dsFilter and dsNewValue, so this is raised in
// fewer states than the text suggests; a Post while browsing is the plain case.
inline constexpr std::string_view SNotEditing = "Dataset not in edit or insert mode";
// Raised by an exact Resync, as when GotoBookmark cannot fetch the bookmarked record.
inline constexpr std::string_view SRecordNotFound = "Record not found";
inline constexpr std::string_view SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view SNotIndexField =
    "Field '%s' is not indexed and cannot be modified";
inline constexpr std::string_view SFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view SFieldNameMissing = "Field name missing";
inline constexpr std::string_view SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr std::string_view SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr std::string_view SInvalidFieldSize = "Invalid field size";
inline constexpr std::string_view SIndexNotFound = "Index '%s' not found";
// Takes the compression first, then the index name.
inline constexpr std::string_view SInvalidIndexCompression =
    "Invalid compression %s for index '%s'";
inline constexpr std::string_view SNoIndexForFields = "No index for fields '%s'";
inline constexpr std::string_view SFieldIndexError = "Field index out of range";
inline constexpr std::string_view SIndexFieldMissing = "Cannot access index field '%s'";
inline constexpr std::string_view SCircularDataLink = "Circular datalinks are not allowed";
// Takes the value, the field, the lower limit and the upper limit, in this order.
inline constexpr std::string_view SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// BindFields passes the field's display name, then the field's own type as the expected one, then
// the type in the field definition as the actual one.
inline constexpr std::string_view SFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr std::string_view SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr std::string_view SInvalidBoolValue =
    "'%s' is not a valid boolean value for field '%s'";
inline constexpr std::string_view SDataSetMissing = "Field '%s' has no dataset";
inline constexpr std::string_view SInvalidIntegerValue = "'%s' is not a valid integer value";
inline constexpr std::string_view SInvalidFloatValue = "'%s' is not a valid floating point value";
inline constexpr std::string_view SInvalidDateTimeValue = "'%s' is not a valid date and time";
// The source type comes first and the target type second.
inline constexpr std::string_view SInvalidVarCast =
    "Could not convert variant of type (%s) into type (%s)";

}  // namespace platform
