// Reliability checks of the work-area layer, run by ctest as separate
// processes because they fork and kill:
//
//   workarea_reliability kill-ntx|kill-cdx <dir>  A writer appends and
//       updates records, committing each change and reporting it to this
//       process through a pipe; it is killed (SIGKILL) at a random moment, 50
//       times. After each kill the table must open, hold every record whose
//       commit had returned with its values, and have a header count that
//       agrees with its size. The one record being rewritten in place when the
//       writer died may hold its old or its new bytes, or the two cut at a page
//       boundary. The writer keeps two orders open (two NTX files, or two tags
//       of one CDX file); after each kill they open, the checker either finds
//       them sound (and a walk in each order then visits every record once,
//       keys ascending) or reports them, and a rebuild makes them sound.
//   workarea_reliability counter <dir>  Four processes share one table; each
//       appends 2,500 records and increments a counter in record 1 under its
//       record lock. Afterwards the table holds 10,000 records besides the
//       counter's, 2,500 from each process, and the counter is 10,000.
//
// Prints what it checked and exits 0, or names the first fault and exits 1.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/framework/info_kinds.h"
#include "host/runtime/usual.h"
#include "host/workarea/vodb.h"
#include <sys/wait.h>

namespace qds {
namespace {

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "FAULT: %s\n", what.c_str());
  std::exit(1);
}

std::string LastFailure() {
  const Ref<Error> e = VODBErrorInfo();
  return e ? e->Message() : std::string("(none)");
}

Usual Row(const char* name, const char* type, int length) {
  return Usual(NewArray({Usual(name), Usual(type), Usual(length), Usual(0)}));
}

int64_t Number(uint32_t pos) {
  Usual v;
  if (!VODBFieldGet(pos, &v)) Fault("FieldGet: " + LastFailure());
  return static_cast<int64_t>(v.AsDouble());
}

// The header's count against the file's size: header + count * record
// length, and at most the end-of-file byte after it.
void CheckSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 32) Fault(path + " is shorter than a header");
  const auto b = [&bytes](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])); };
  const uint64_t count = b(4) | b(5) << 8 | b(6) << 16 | b(7) << 24;
  const uint64_t whole = (b(8) | b(9) << 8) + count * (b(10) | b(11) << 8);
  if (bytes.size() != whole && bytes.size() != whole + 1)
    Fault(path + ": the header counts " + std::to_string(count) + " records, the size is " +
          std::to_string(bytes.size()) + " bytes, not " + std::to_string(whole));
}

// ---- The killed writer ----

// The table's driver and where the two orders the writer keeps up to date
// live: one on a key that every update changes, one on the text beside it.
struct Layout {
  const char* driver;
  const char* byVal;  // index file of each order (the same CDX file for both)
  const char* byTxt;
};
constexpr Layout kNtx{"DBFNTX", "byval.ntx", "bytxt.ntx"};
constexpr Layout kCdx{"DBFCDX", "orders.cdx", "orders.cdx"};
const Layout* layout = &kNtx;

std::string Bag(const std::string& path, const char* name) {
  return std::filesystem::path(path).replace_filename(name).string();
}
bool OpenOrders(const std::string& path) {
  if (!VODBOrdListAdd(Bag(path, layout->byVal))) return false;
  return layout->byTxt == layout->byVal || VODBOrdListAdd(Bag(path, layout->byTxt));
}

bool CreateOrders(const std::string& path) {
  return VODBOrdCreate(Bag(path, layout->byVal), "BYVAL", "Str(VAL, 10) + Str(ID, 8)", Usual(), false) &&
         VODBOrdCreate(Bag(path, layout->byTxt), "BYTXT", "TXT", Usual(), false);
}

// After a kill the orders open; the checker either finds both sound, and
// then a walk of each in key order visits every record once, keys ascending;
// or it reports them, and a rebuild makes them sound. Answers whether it
// reported.
bool CheckOrders(const std::string& path, const std::string& where) {
  if (!OpenOrders(path)) Fault(where + "the orders do not open: " + LastFailure());
  Usual problems;
  if (!VODBOrdVerify(&problems)) Fault(where + "OrdVerify: " + LastFailure());
  const bool reported = problems.AsArray() && problems.AsArray()->Size() > 0;
  if (reported) {
    if (!VODBOrdListRebuild() || !VODBOrdVerify(&problems)) Fault(where + "rebuild: " + LastFailure());
    if (problems.AsArray()->Size() > 0)
      Fault(where + "a rebuilt order is not sound: " + problems.AsArray()->items[0].ToStdString());
  }
  const uint32_t count = VODBLastRec();
  for (uint32_t order = 1; order <= 2; ++order) {
    if (!VODBSetOrder(order) || !VODBGoTop()) Fault(where + "order " + std::to_string(order) + ": " + LastFailure());
    std::set<uint32_t> seen;
    Usual key, previous;
    while (!VODBEof()) {
      VODBOrderInfo(DBOI_KEYVAL, "", Usual(), &key);
      if (!previous.IsNil() && CompareValues(previous, key) > 0)
        Fault(where + "order " + std::to_string(order) + " is out of key order at record " +
              std::to_string(VODBRecno()));
      if (!seen.insert(VODBRecno()).second) Fault(where + "order " + std::to_string(order) + " visits a record twice");
      previous = key;
      if (!VODBSkip(1)) Fault(where + "skip: " + LastFailure());
    }
    if (seen.size() != count)
      Fault(where + "order " + std::to_string(order) + " visits " + std::to_string(seen.size()) + " of " +
            std::to_string(count) + " records, and the checker " + (reported ? "had reported it" : "found it sound"));
  }
  VODBSetOrder(0);
  return reported;
}

constexpr int kRounds = 50;

// Fields: ID (the record number), VAL, TXT (derived from VAL, so that a torn
// record shows).
std::string TextOf(int64_t val) { return "v" + std::to_string(val); }

// Appends and updates until killed, reporting "I recno val" before it changes
// a record and "C recno val" once the commit returned.
[[noreturn]] void Writer(const std::string& path, int fd, uint32_t seed) {
  std::mt19937 rng(seed);
  if (!VODBUseArea(true, layout->driver, path, "W", false, false) || !OpenOrders(path)) _exit(3);
  const auto report = [fd](char kind, uint32_t recno, int64_t val) {
    const std::string line = std::string(1, kind) + " " + std::to_string(recno) + " " + std::to_string(val) + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
  };
  for (;;) {
    const uint32_t count = VODBLastRec();
    const int64_t val = rng() % 1000000000;
    uint32_t recno = 0;
    if (count == 0 || rng() % 10 < 4) {
      if (!VODBAppend(true)) _exit(5);
      recno = VODBRecno();
    } else {
      recno = 1 + rng() % count;
      if (!VODBGoto(Usual::Integer(recno))) _exit(5);
    }
    report('I', recno, val);
    if (!VODBFieldPut(1, Usual::Integer(recno)) || !VODBFieldPut(2, Usual::Integer(val)) ||
        !VODBFieldPut(3, Usual(TextOf(val))) || !VODBCommit())
      _exit(6);
    report('C', recno, val);
  }
}

struct Model {
  std::map<uint32_t, int64_t> committed;  // record -> VAL
  std::set<uint32_t> torn;                // records whose change was cut short (see Verify)
  uint32_t pendingRecno = 0;              // the change under way when the writer died
  int64_t pendingVal = 0;
  size_t ordersReported = 0;  // kills after which the checker reported an order
};

void Absorb(const std::string& lines, Model* model) {
  std::istringstream in(lines);
  char kind;
  uint32_t recno;
  int64_t val;
  while (in >> kind >> recno >> val) {
    if (kind == 'I') {
      model->pendingRecno = recno;
      model->pendingVal = val;
    } else {
      model->committed[recno] = val;
      model->torn.erase(recno);
      model->pendingRecno = 0;
    }
  }
}

std::string Padded(const std::string& text, size_t width, bool right) {
  const std::string pad(width - std::min(width, text.size()), ' ');
  return right ? pad + text : text + pad;
}

// The bytes of a record holding `val`: deletion flag, ID N 8, VAL N 10, TXT C 16.
std::string Image(uint32_t recno, int64_t val) {
  return " " + Padded(std::to_string(recno), 8, true) + Padded(std::to_string(val), 10, true) +
         Padded(TextOf(val), 16, false);
}

// Whether `raw` is `before` changed into `after` up to a page boundary: the
// kernel copies a write page by page and a fatal signal may stop it between
// two, so a record that straddles a page boundary can be cut there when the
// writer is killed in the middle of rewriting it in place.
bool CutAtPage(const std::string& raw, const std::string& before, const std::string& after, uint64_t offset) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t boundary = (offset / page + 1) * page;
  if (boundary >= offset + raw.size()) return false;
  const size_t k = static_cast<size_t>(boundary - offset);
  return raw == after.substr(0, k) + before.substr(k) || raw == before.substr(0, k) + after.substr(k);
}

// Opens the table and checks it against the model: every committed record
// holds exactly what was committed; the record under way holds its old or
// its new bytes, or the two cut at a page boundary; every other record is
// blank (appended, never filled). Then takes the table as the model for the
// next round.
// Answers the number of records found cut.
size_t Verify(const std::string& path, int round, Model* model) {
  const std::string where = "round " + std::to_string(round) + ": ";
  if (!VODBUseArea(true, layout->driver, path, "CHECK", false, false))
    Fault(where + "the table does not open: " + LastFailure());
  const uint32_t count = VODBLastRec();
  if (!model->committed.empty() && model->committed.rbegin()->first > count)
    Fault(where + "committed record " + std::to_string(model->committed.rbegin()->first) + " is missing; count " +
          std::to_string(count));
  Usual header, length;
  VODBInfo(DBI_GETHEADERSIZE, &header);
  VODBInfo(DBI_GETRECSIZE, &length);
  const std::string blank(static_cast<size_t>(length.AsLong()), ' ');
  Model next;
  next.ordersReported = model->ordersReported;
  size_t cut = 0;
  for (uint32_t recno = 1; recno <= count; ++recno) {
    VODBGoto(Usual::Integer(recno));
    Usual value;
    VODBRecordInfo(DBRI_RAWRECORD, Usual(), &value);
    const std::string raw = value.ToStdString();
    const auto known = model->committed.find(recno);
    const std::string before = known != model->committed.end() ? Image(recno, known->second) : blank;
    bool good = raw == before || model->torn.count(recno) != 0;
    if (recno == model->pendingRecno) {
      const std::string after = Image(recno, model->pendingVal);
      const uint64_t offset = static_cast<uint64_t>(header.AsLong()) + uint64_t{recno - 1} * blank.size();
      if (!good && raw != after && CutAtPage(raw, before, after, offset)) ++cut;
      good = good || raw == after || CutAtPage(raw, before, after, offset);
    }
    if (!good)
      Fault(where + "record " + std::to_string(recno) + " holds '" + raw + "', committed '" + before + "'" +
            (recno == model->pendingRecno ? " changing to '" + Image(recno, model->pendingVal) + "'" : ""));
    if (raw == blank) continue;
    const int64_t val = Number(2);
    if (Number(1) == recno && raw == Image(recno, val)) {
      next.committed[recno] = val;
    } else {
      next.torn.insert(recno);
    }
  }
  *model = next;
  if (CheckOrders(path, where)) ++model->ordersReported;
  if (!VODBCloseArea()) Fault(where + "close: " + LastFailure());
  CheckSize(path);
  return cut;
}

int KillTest(const std::string& dir) {
  const std::string path = dir + "/killed.dbf";
  if (!VODBCreate(path, Usual(NewArray({Row("ID", "N", 8), Row("VAL", "N", 10), Row("TXT", "C", 16)})), layout->driver,
                  true, "", false))
    Fault("create: " + LastFailure());
  if (!VODBUseArea(true, layout->driver, path, "MAKE", false, false) || !CreateOrders(path) || !VODBCloseArea())
    Fault("orders: " + LastFailure());
  std::random_device device;
  const uint32_t seed = device();
  std::printf("kill %s: seed %u\n", layout->driver, seed);
  std::fflush(stdout);
  std::mt19937 rng(seed);
  Model model;
  size_t commits = 0, cut = 0;
  for (int round = 1; round <= kRounds; ++round) {
    int fds[2];
    if (pipe(fds) != 0) Fault("pipe");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) Fault("fork");
    if (pid == 0) {
      close(fds[0]);
      Writer(path, fds[1], rng());
    }
    close(fds[1]);
    // Let the writer report a random number of changes, then kill it a
    // random while later, wherever it is then.
    const int wanted = 1 + static_cast<int>(rng() % 40);
    std::string lines;
    char buffer[4096];
    int reports = 0;
    while (reports < wanted) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) Fault("round " + std::to_string(round) + ": the writer stopped by itself");
      lines.append(buffer, static_cast<size_t>(n));
      for (ssize_t i = 0; i < n; ++i) reports += buffer[i] == '\n' ? 1 : 0;
    }
    usleep(rng() % 3000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) Fault("round " + std::to_string(round) + ": the writer exited " + std::to_string(status));
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    for (char c : lines) commits += c == 'C' ? 1 : 0;
    Absorb(lines, &model);
    cut += Verify(path, round, &model);
  }
  std::printf(
      "kill %s: %d writers killed, %zu commits checked, %zu records, %zu cut while rewritten, orders reported by the "
      "checker after %zu kills and rebuilt\n",
      layout->driver, kRounds, commits, model.committed.size(), cut, model.ordersReported);
  return 0;
}

// ---- Four processes and a counter ----

constexpr int kProcesses = 4;
constexpr int kAppends = 2500;

// Exit status: 0 done, else the step that failed.
[[noreturn]] void Counter(const std::string& path, int who) {
  if (!VODBUseArea(true, "", path, "C", true, false)) _exit(2);
  for (int seq = 1; seq <= kAppends; ++seq) {
    while (!VODBAppend(true)) {
      if (VODBErrorInfo()->genCode.AsLong() != EG_APPENDLOCK) _exit(3);
      sched_yield();
    }
    if (!VODBFieldPut(1, Usual(who)) || !VODBFieldPut(2, Usual(seq))) _exit(4);
    if (!VODBGoto(Usual(1))) _exit(5);  // writes the new record, which is still locked
    while (!VODBRlock(Usual(1))) sched_yield();
    if (!VODBFieldPut(3, Usual::Integer(Number(3) + 1)) || !VODBUnlock(Usual())) _exit(6);
  }
  _exit(VODBCommit() && VODBCloseArea() ? 0 : 7);
}

int CounterTest(const std::string& dir) {
  const std::string path = dir + "/counter.dbf";
  if (!VODBCreate(path, Usual(NewArray({Row("WHO", "N", 2), Row("SEQ", "N", 6), Row("COUNT", "N", 8)})), "", true, "",
                  true) ||
      !VODBAppend(true) || !VODBFieldPut(3, Usual(0)) || !VODBCloseArea())
    Fault("create: " + LastFailure());
  std::fflush(nullptr);
  std::vector<pid_t> children;
  for (int who = 1; who <= kProcesses; ++who) {
    const pid_t pid = fork();
    if (pid < 0) Fault("fork");
    if (pid == 0) Counter(path, who);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      Fault("a process failed at step " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }
  if (!VODBUseArea(true, "", path, "CHECK", false, true)) Fault("open: " + LastFailure());
  const uint32_t count = VODBLastRec();
  if (count != 1 + kProcesses * kAppends) Fault("records: " + std::to_string(count));
  if (Number(3) != kProcesses * kAppends) Fault("counter: " + std::to_string(Number(3)));
  std::vector<std::vector<bool>> seen(kProcesses + 1, std::vector<bool>(kAppends + 1));
  for (uint32_t recno = 2; recno <= count; ++recno) {
    VODBGoto(Usual::Integer(recno));
    const int64_t who = Number(1), seq = Number(2);
    if (who < 1 || who > kProcesses || seq < 1 || seq > kAppends || seen[who][seq])
      Fault("record " + std::to_string(recno) + ": WHO " + std::to_string(who) + " SEQ " + std::to_string(seq));
    seen[who][seq] = true;
  }
  VODBCloseArea();
  CheckSize(path);
  std::printf("counter: %d processes, %u records, counter %d\n", kProcesses, count - 1, kProcesses * kAppends);
  return 0;
}

}  // namespace
}  // namespace qds

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s kill-ntx|kill-cdx|counter <dir>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1], dir = argv[2];
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (mode == "kill-cdx") qds::layout = &qds::kCdx;
  const int result = mode == "kill-ntx" || mode == "kill-cdx" ? qds::KillTest(dir)
                     : mode == "counter"                      ? qds::CounterTest(dir)
                                                              : 2;
  std::filesystem::remove_all(dir);
  return result;
}
