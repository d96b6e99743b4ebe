// The numeric kinds of the information messages of data servers.
//
// OrderInfo(nKind, ...), Info(nInfo) and FieldInfo(nKind, ...) take a number
// that says what to report; these are the names the host language gives those
// numbers, for C++ callers and for the servers that answer them. Which kinds
// a server answers, and what it answers for the others, is told with each
// server (qArrayServer: array_server.h). The notification codes of Notify
// are in client_protocol.h.
#pragma once

namespace qds {

// OrderInfo kinds.
inline constexpr int DBOI_CONDITION = 1;          // the FOR condition's text
inline constexpr int DBOI_EXPRESSION = 2;         // the key expression's text
inline constexpr int DBOI_POSITION = 3;           // the current record's key position (a number moves there)
inline constexpr int DBOI_RECNO = 4;              // the current record number
inline constexpr int DBOI_NAME = 5;               // the order's name (a string renames it)
inline constexpr int DBOI_NUMBER = 6;             // the current order number
inline constexpr int DBOI_BAGNAME = 7;            // the index file's name
inline constexpr int DBOI_BAGEXT = 8;             // the index file's extension
inline constexpr int DBOI_FULLPATH = 20;          // the index file's full path
inline constexpr int DBOI_FILEHANDLE = 21;        // the index file's handle
inline constexpr int DBOI_ISDESC = 22;            // descending
inline constexpr int DBOI_ISCOND = 23;            // the FOR condition flag
inline constexpr int DBOI_KEYTYPE = 24;           // the type letter of the key
inline constexpr int DBOI_KEYSIZE = 25;           // the size of the key
inline constexpr int DBOI_KEYCOUNT = 26;          // the number of keys inside the scopes
inline constexpr int DBOI_SETCODEBLOCK = 27;      // the key block
inline constexpr int DBOI_KEYDEC = 28;            // the decimals of a numeric key
inline constexpr int DBOI_HPLOCKING = 29;         // high-performance locking
inline constexpr int DBOI_LOCKOFFSET = 35;        // the lock offset
inline constexpr int DBOI_KEYVAL = 38;            // the current record's key value
inline constexpr int DBOI_SCOPETOP = 39;          // the top scope (a fourth argument sets it)
inline constexpr int DBOI_SCOPEBOTTOM = 40;       // the bottom scope (a fourth argument sets it)
inline constexpr int DBOI_SCOPETOPCLEAR = 41;     // clears the top scope
inline constexpr int DBOI_SCOPEBOTTOMCLEAR = 42;  // clears the bottom scope
inline constexpr int DBOI_UNIQUE = 43;            // unique keys
inline constexpr int DBOI_ORDERCOUNT = 44;        // the number of orders
inline constexpr int DBOI_CUSTOM = 45;            // a custom order
inline constexpr int DBOI_KEYCOUNTRAW = 48;       // the number of keys, scopes ignored

// Info codes (also the work-area functions' VODBInfo kinds).
inline constexpr int DBI_ISDBF = 1;          // LOGIC: a table in the dBase layout
inline constexpr int DBI_CANPUTREC = 2;      // LOGIC: records can be written (not read-only)
inline constexpr int DBI_GETHEADERSIZE = 3;  // the header's length in bytes
inline constexpr int DBI_LASTUPDATE = 4;     // DATE of the last update in the header
inline constexpr int DBI_GETRECSIZE = 7;     // the record length
inline constexpr int DBI_GETLOCKARRAY = 8;   // ARRAY of the locked record numbers
inline constexpr int DBI_TABLEEXT = 9;       // ".dbf"
inline constexpr int DBI_FULLPATH = 10;      // the table file's absolute path
inline constexpr int DBI_ISFLOCK = 20;       // LOGIC: the file is locked by this area
inline constexpr int DBI_ISANSI = 25;        // the character set is ANSI
inline constexpr int DBI_BOF = 26;           // the raw beginning-of-file flag
inline constexpr int DBI_EOF = 27;           // the raw end-of-file flag
inline constexpr int DBI_DBFILTER = 28;      // the filter
inline constexpr int DBI_FOUND = 29;
inline constexpr int DBI_FCOUNT = 30;     // the number of fields
inline constexpr int DBI_LOCKCOUNT = 31;  // number of record locks held
inline constexpr int DBI_ALIAS = 33;
inline constexpr int DBI_SHARED = 36;   // LOGIC: opened shared
inline constexpr int DBI_MEMOEXT = 37;  // the driver's memo extension
inline constexpr int DBI_READONLY = 40;
inline constexpr int DBI_CODEPAGE = 41;  // the header's code-page byte

// Record information kinds (VODBRecordInfo).
inline constexpr int DBRI_DELETED = 1;    // LOGIC
inline constexpr int DBRI_LOCKED = 2;     // LOGIC: locked by this area (always TRUE when exclusive)
inline constexpr int DBRI_RECSIZE = 3;    // the record length
inline constexpr int DBRI_RECNO = 4;      // the record's number
inline constexpr int DBRI_UPDATED = 5;    // LOGIC: the buffer holds unwritten changes (current record only)
inline constexpr int DBRI_RAWRECORD = 7;  // STRING: the record's bytes, deletion flag first

// FieldInfo kinds.
inline constexpr int DBS_NAME = 1;   // the field's name
inline constexpr int DBS_TYPE = 2;   // its type letter
inline constexpr int DBS_LEN = 3;    // its length
inline constexpr int DBS_DEC = 4;    // its decimals
inline constexpr int DBS_ALIAS = 5;  // its caption

}  // namespace qds
