// The data-access errors of the dataset layer: their message texts, and the
// raising of EDatabaseError with the failing component's name as prefix.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/engineerror.h"

namespace tolvan {

// A forward declaration is enough here, since the functions below take the component by pointer.
class TComponent;

// Message texts of the dataset layer (formats take their "%s" arguments in
// order).
namespace dbmsg {
// The views point at string literals, which live as long as the program, so a message can be
// passed on without copying.
inline constexpr std::string_view DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view DataSetClosed =
    "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view DataSetEmpty =
    "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view CreateHandleError = "Error creating table handle";
inline constexpr std::string_view NotEditing = "Dataset not in edit or insert mode";
inline constexpr std::string_view TableNotEditing = "Table is not in edit or insert mode";
inline constexpr std::string_view NotIndexField = "Field '%s' is not in the current index";
inline constexpr std::string_view InvalidTypecast = "Invalid class typecast";
inline constexpr std::string_view DataSetMissing = "Missing DataSet property";
inline constexpr std::string_view RecordNotFound = "Record not found";
inline constexpr std::string_view BookmarkInvalid = "Invalid bookmark";
// Raised by TFields::NotFound with the name as it was asked for.
inline constexpr std::string_view FieldNotFound = "Field '%s' not found";
inline constexpr std::string_view FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view FieldRequired = "Field '%s' must have a value";
// Takes the field's display name, then the type name. Reading a field Total through an accessor
// that its type lacks gives "Cannot access field 'Total' as type Float".
inline constexpr std::string_view FieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr std::string_view FieldNameMissing = "Field name missing";
// Raised both when a field joins a dataset and when it is renamed, before either change is made.
inline constexpr std::string_view DuplicateFieldName = "Duplicate field name '%s'";
inline constexpr std::string_view DuplicateName = "Duplicate name '%s' in %s";
// Takes no argument, so the offending index does not appear in the text.
inline constexpr std::string_view FieldIndexError = "Field index out of range";
inline constexpr std::string_view IndexFieldAccess = "Cannot access index field '%s'";
inline constexpr std::string_view NoIndexFields = "No fields defined for the current index";
// Raised without a component, because there is no dataset whose name could serve as the prefix.
inline constexpr std::string_view FieldNoDataSet = "Field '%s' has no dataset";
inline constexpr std::string_view InvalidFieldSize = "Invalid field size";
inline constexpr std::string_view InvalidFieldKind = "Invalid FieldKind";
inline constexpr std::string_view FieldTypeNotSupported = "Field '%s' is of an unsupported type";
// Raised while binding a lookup field that lacks its lookup dataset, its key fields, the lookup
// key fields or the result field.
inline constexpr std::string_view LookupInfoError =
    "Lookup information for field '%s' is incomplete";
// The rejected text comes first and the field's name second, the order in which TField::ValueError
// passes them. A format given to that method must keep to it.
inline constexpr std::string_view InvalidIntegerValue =
    "'%s' is not a valid integer value for field '%s'";
inline constexpr std::string_view InvalidFloatValue =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr std::string_view InvalidBoolValue =
    "'%s' is not a valid boolean value for field '%s'";
// Needs a third argument, the limit. ValueError passes two, which would leave the last "%s"
// standing in the text.
inline constexpr std::string_view TextTooLong =
    "'%s' is too long for field '%s' (at most %s characters)";
inline constexpr std::string_view InvalidDateValue = "'%s' is not a valid date for field '%s'";
// Takes value, field, lowest and highest, the order used by TField::RangeError. For example, 300
// in a field Age gives "300 is not a valid value for field 'Age'. The allowed range is 0 to 150"
// when those are the limits passed.
inline constexpr std::string_view FieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// Serves two checks: a data source whose dataset leads back to it, and a lookup field given its
// own dataset to look up in.
inline constexpr std::string_view CircularDataLink = "Circular datalinks are not allowed";
inline constexpr std::string_view DuplicateIndexName = "Duplicate index name '%s'";
inline constexpr std::string_view IndexNotFound = "Index '%s' not found";
inline constexpr std::string_view NoIndexForFields = "No index for fields '%s'";
inline constexpr std::string_view NotABlobField = "Field '%s' is not a BLOB field";
// The argument is the index as text. TDataLink::SetActiveRecord passes the row its caller asked
// for, not the position in the ring.
inline constexpr std::string_view ListIndexError = "List index out of bounds (%s)";
inline constexpr std::string_view InvalidVariantType = "Invalid variant type conversion";
inline constexpr std::string_view InvalidSeek = "Invalid stream position";
inline constexpr std::string_view StreamReadError = "Stream read error";
inline constexpr std::string_view AssignError = "Cannot assign a %s to a %s";
inline constexpr std::string_view ComponentNameInvalid = "'%s' is not a valid component name";
inline constexpr std::string_view ComponentNameDuplicate = "A component named %s already exists";
}  // namespace dbmsg

// `format` with each "%s" replaced by the next argument, in order. Missing
// arguments leave the rest of the format as it stands.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args);

// Raises EDatabaseError with `message`, prefixed "<Name>: " when the
// component is given and has a name.
[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);
// The arguments are views and are copied into the message before the throw, so temporaries such as
// a std::to_string result may be passed. Being noreturn, the call can end a function that has a
// result type.
[[noreturn]] void DatabaseErrorFmt(std::string_view format,
                                   std::initializer_list<std::string_view> args,
                                   const TComponent* component = nullptr);

}  // namespace tolvan
