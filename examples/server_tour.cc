// A tour of qds from C++: an array server built from data, an order and a
// seek, a relation to a second server, and errors handled both ways (a
// guarded operation that records its error, and a host error caught as a C++
// exception). Each step checks its result; the program exits with 1 at the
// first one that is not what it should be.
//
// Build against the installed package (see README.md, "Using qds from C++"):
//   cmake -S examples -B build-example -DCMAKE_PREFIX_PATH=<prefix> && cmake --build build-example
//   g++ -std=c++20 server_tour.cc $(pkg-config --cflags --libs qds)
#include <cstdlib>
#include <iostream>
#include <string>

#include <qds/qds.h>

namespace {

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  std::cout << (ok ? "ok   " : "FAIL ") << what << '\n';
  if (!ok) ++g_failures;
}

qds::Usual Row(std::initializer_list<qds::Usual> values) { return qds::Usual(qds::NewArray(values)); }

// The text of a string field; "" for anything else.
std::string Text(const qds::Usual& value) { return value.IsString() ? value.ToStdString() : std::string(); }

}  // namespace

int main() {
  using qds::Usual;

  // A server over data built in C++: a structure array of rows {name, type,
  // length, decimals} and one array per record. The server shares the data.
  Usual structure = Row({Row({"CUSTID", "N", 4, 0}), Row({"NAME", "C", 10, 0})});
  Usual data = Row({Row({1, "Globex"}), Row({2, "acme"}), Row({3, "Initech"}), Row({4, "Hooli"})});
  qds::Ref<qds::qArrayServer> customers = qds::NewArrayServer(structure, data);
  Check(customers->nLastRec == 4, "a server of 4 customers");

  // An order on a key expression, then a seek in it. Expression texts are
  // compiled once; their bare names are the server's fields.
  Check(customers->CreateOrder(Usual("Upper(NAME)"), Usual(), Usual(), Usual(), Usual(), Usual()), "order on Upper(NAME)");
  Check(customers->Seek(Usual("HOO"), Usual(false), Usual()), "seek HOO finds a key");
  Check(Text(customers->FieldGet(Usual("NAME"))).starts_with("Hooli"), "... on Hooli");

  // The same server through late-bound messages, with the named kinds of
  // OrderInfo: the number of keys and the key of the current record.
  const Usual self(customers);
  const Usual keys = qds::SendWith(self, qds::Symbol("OrderInfo"), qds::DBOI_KEYCOUNT);
  Check(keys.IsNumeric() && keys.AsLong() == 4, "OrderInfo(DBOI_KEYCOUNT) is 4");
  Check(Text(qds::SendWith(self, qds::Symbol("OrderInfo"), qds::DBOI_KEYVAL)).starts_with("HOOLI"),
        "OrderInfo(DBOI_KEYVAL) is the upper-cased name");

  // A second server made by an expression text, as a script makes one, and
  // related to the first: moving the parent seeks the child's order.
  Usual orders = qds::Evaluate(
      "qArrayServer{{{'ORDID', 'N', 4, 0}, {'CUSTID', 'N', 4, 0}, {'ITEM', 'C', 8, 0}},"
      " {{101, 3, 'bolts'}, {102, 1, 'gears'}, {103, 3, 'nuts'}}}");
  Check(qds::ClassName(orders) == qds::Symbol("qArrayServer"), "a qArrayServer made by Evaluate");
  qds::SendWith(orders, qds::Symbol("CreateOrder"), "CUSTID");
  Check(customers->SetRelation(orders, Usual("CUSTID"), Usual(), Usual(), Usual()), "relation customers -> orders");
  Check(customers->Seek(Usual("INITECH"), Usual(false), Usual()), "seek INITECH");
  const Usual item = qds::IVarGet(orders, qds::Symbol("ITEM"));
  Check(Text(item).starts_with("bolts"), "the related order of Initech is bolts");

  // A guarded operation does not throw: a filter that fails while GoTop
  // tests it makes GoTop answer FALSE and records the error on the server.
  Check(customers->SetFilterText(Usual("NoSuchFunction(NAME)")).IsString(), "a filter that calls a missing function");
  Check(!customers->GoTop(), "GoTop answers FALSE");
  const Usual error = customers->ErrInfo();
  const auto* recorded = error.IsObject() ? dynamic_cast<const qds::Error*>(error.AsObject()) : nullptr;
  Check(recorded && recorded->Message().find("NOSUCHFUNCTION") != std::string::npos,
        "ErrInfo tells what failed: " + (recorded ? recorded->Message() : std::string("(none)")));
  customers->ClearFilter();

  // Outside a guarded operation a host error reaches C++ as qds::HostError.
  try {
    qds::Evaluate("1 +");
    Check(false, "a syntax error raises");
  } catch (const qds::HostError& e) {
    Check(e.GetError()->genCode.AsLong() == qds::EG_SYNTAX, std::string("a syntax error raises: ") + e.what());
  }

  customers->Close();
  qds::Send(orders, qds::Symbol("Close"), qds::Args());
  std::cout << (g_failures ? "some steps failed\n" : "all steps passed\n");
  return g_failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
