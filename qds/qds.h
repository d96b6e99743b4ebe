// The public interface of the qds library, in one include.
//
// The runtime (values, symbols, arrays, code blocks, objects and late-bound
// messages, errors and recover regions, settings, memvars, the function
// table), the expression compiler, the data-server framework, the work
// areas, and the servers with their functions. A program includes this
// header and links qds (shared) or qds_static; nothing has to be set up
// first, the classes and functions are registered before main runs.
//
// The headers it includes are what `cmake --install` installs, under
// include/qds with the source tree's layout; the include path is that
// folder, so the headers reach each other as "host/runtime/usual.h" and
// a program reaches this one as <qds/qds.h>.
#pragma once

#include "arrayserver/array_server.h"
#include "arrayserver/qascan.h"
#include "arrayserver/qdsselection.h"
#include "arrayserver/restore_select.h"
#include "arrayserver/value_step.h"
#include "dbserver/qdb_order_info.h"
#include "dbserver/qdb_server.h"
#include "host/framework/client_protocol.h"
#include "host/framework/data_field.h"
#include "host/framework/data_server.h"
#include "host/framework/db_server.h"
#include "host/framework/field_description.h"
#include "host/framework/file_path.h"
#include "host/framework/hyper_label.h"
#include "host/framework/info_kinds.h"
#include "host/framework/method_adapter.h"
#include "host/macro/macro.h"
#include "host/macro/qcodeblock.h"
#include "host/runtime/array_functions.h"
#include "host/runtime/class.h"
#include "host/runtime/codeblock.h"
#include "host/runtime/date_functions.h"
#include "host/runtime/error.h"
#include "host/runtime/eval_depth.h"
#include "host/runtime/file_functions.h"
#include "host/runtime/function_table.h"
#include "host/runtime/memvar.h"
#include "host/runtime/number_format.h"
#include "host/runtime/operators.h"
#include "host/runtime/script_object.h"
#include "host/runtime/settings.h"
#include "host/runtime/string_functions.h"
#include "host/runtime/symbol.h"
#include "host/runtime/time_functions.h"
#include "host/runtime/type_functions.h"
#include "host/runtime/usual.h"
#include "host/workarea/unique_alias.h"
#include "host/workarea/vodb.h"
#include "host/workarea/work_area_selection.h"
