// The list of the library's registering files (see registration.h): one line
// per file, naming the stem its QDS_REGISTRATION_ANCHOR gives. It spans the
// layers because it only ties files into the link; no code runs here.
#include "host/runtime/registration.h"

#define QDS_REGISTERING_FILES(X) \
  X(array_functions)             \
  X(codeblock)                   \
  X(date_functions)              \
  X(error)                       \
  X(number_format)               \
  X(script_object)               \
  X(string_functions)            \
  X(type_functions)              \
  X(macro_functions)             \
  X(qcodeblock)                  \
  X(data_field)                  \
  X(data_server)                 \
  X(field_description)           \
  X(hyper_label)                 \
  X(work_area_selection)         \
  X(array_server_core)           \
  X(order)                       \
  X(qdsselection)                \
  X(restore_select)              \
  X(value_step)                  \
  X(file_functions)              \
  X(time_functions)              \
  X(db_functions)                \
  X(work_area_relations)         \
  X(unique_alias)                \
  X(db_server_core)              \
  X(file_path)                   \
  X(work_area_resolver)          \
  X(qdb_server_core)             \
  X(qdb_order_info)              \
  X(qdb_seek)

namespace qds::registration_anchor {

#define QDS_DECLARE_ANCHOR(stem) extern const char stem;
QDS_REGISTERING_FILES(QDS_DECLARE_ANCHOR)
#undef QDS_DECLARE_ANCHOR

extern const char* const kAll[];
#define QDS_ANCHOR_ADDRESS(stem) &stem,
const char* const kAll[] = {QDS_REGISTERING_FILES(QDS_ANCHOR_ADDRESS) nullptr};
#undef QDS_ANCHOR_ADDRESS

}  // namespace qds::registration_anchor
