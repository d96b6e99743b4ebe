// A SQLite database for the comparison benchmarks, with the statements they
// prepare once and run many times.
//
// Db owns a connection to a fresh ":memory:" database, or to a database file
// (replaced when it exists); Statement owns a prepared statement of it. Both close on destruction. A failing call
// aborts the benchmark process with SQLite's message: a comparison that silently measured a failing statement would be
// worse than none.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/array_server_bench_data.h"
#include <sqlite3.h>

namespace qds::bench {

class Db {
 public:
  Db() : Db(":memory:") {}
  explicit Db(const std::string& path) {
    if (path != ":memory:") std::remove(path.c_str());
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open");
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite3* get() const noexcept { return db_; }

  // Runs statements that return no rows.
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), message ? message : "?");
      std::abort();
    }
  }

  [[noreturn]] void Fail(const char* what) const {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "?");
    std::abort();
  }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Db& db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) db.Fail(sql.c_str());
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const noexcept { return stmt_; }

  // Binds a text the caller keeps alive until the statement is reset.
  void BindText(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void BindInt(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void BindDouble(int index, double value) { sqlite3_bind_double(stmt_, index, value); }

  // One step: TRUE on a row, FALSE when done; aborts on an error.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) db_.Fail(sqlite3_sql(stmt_));
    return false;
  }
  void Reset() { sqlite3_reset(stmt_); }

 private:
  const Db& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Creates t(name TEXT, num REAL) and fills it with the n rows of RowNames
// and RowNum, rowid i + 1 for row i, in one transaction.
inline void CreateNameNumTable(Db& db, size_t n) {
  db.Exec("CREATE TABLE t(name TEXT, num REAL)");
  const std::vector<std::string>& names = RowNames(n);
  db.Exec("BEGIN");
  {
    Statement insert(db, "INSERT INTO t(rowid, name, num) VALUES(?1, ?2, ?3)");
    for (size_t i = 0; i < n; ++i) {
      insert.BindInt(1, static_cast<int64_t>(i + 1));
      insert.BindText(2, names[i]);
      insert.BindDouble(3, RowNum(i));
      insert.Step();
      insert.Reset();
    }
  }
  db.Exec("COMMIT");
}

}  // namespace qds::bench
