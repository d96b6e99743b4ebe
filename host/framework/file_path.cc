/*
 * Takes file names apart into four stored strings and offers them to the runtime as readable and
 * assignable properties. SplitPath fills the parts, the setters change one at a time, and the full
 * path is put together again by JoinPath and ResolvePath on each request. It is therefore never
 * stored, and can change with the current folder. None of this looks at the disk to see whether
 * the file exists.
 */
#include "host/framework/file_path.h"

#include <filesystem>
#include <system_error>

#include "host/framework/method_adapter.h"
#include "host/runtime/type_functions.h"

namespace qds {
namespace {

// Plain ASCII ranges, so the answer does not depend on the locale; "1:" is no drive.
bool HasDrive(std::string_view path) noexcept {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A STRING or NIL (as "") for an assign named `what`; FALSE, after an
// argument error, for other kinds.
bool PartArgument(const Usual& value, const char* what) {
  if (value.IsNil() || value.IsString()) return true;
  ArgError(what, 1, "STRING", Args(&value, 1));
  return false;
}

}  // namespace

// Each step cuts its part off what remains. "C:data/report.tar.gz" gives "C:", "data/",
// "report.tar" and ".gz". The dot is looked for after the folder is gone, so "a.b/c" has no
// extension. Only "/" separates folders; a backslash stays in the base name.
PathParts SplitPath(std::string_view fullPath) {
  PathParts parts;
  std::string_view rest = fullPath;
  if (HasDrive(rest)) {
    parts.drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  const size_t slash = rest.rfind('/');
  if (slash != std::string_view::npos) {
    parts.path = rest.substr(0, slash + 1);
    rest.remove_prefix(slash + 1);
  }
  const size_t dot = rest.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    parts.extension = rest.substr(dot);
    rest = rest.substr(0, dot);
  }
  parts.fileName = rest;
  return parts;
}

std::string JoinPath(const PathParts& parts) { return parts.drive + parts.path + parts.fileName + parts.extension; }

std::string ResolvePath(std::string_view path) {
  if (path.empty()) return {};
  std::filesystem::path p{std::string(path)};
  // From /srv/data, "../x.dbf" becomes /srv/x.dbf. If the current folder cannot be read, the error
  // code keeps this from throwing and the path stays relative.
  if (!HasDrive(path) && path.front() != '/') {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (!ec) p = here / p;
  }
  return p.lexically_normal().string();
}

Usual FileSpec::Init(const Usual& uPath) {
  Usual self{Ref<Object>(this)};
  if (const FileSpec* other = AsFileSpec(uPath)) {
    parts_ = other->parts_;
  } else if (uPath.IsString() || uPath.IsNil()) {
    parts_ = SplitPath(uPath.AsString());
  } else {
    // Emptied before the error is raised, so the old parts do not survive even if ArgError does
    // not return.
    parts_ = PathParts{};
    ArgError("FileSpec:Init", 1, "STRING or FileSpec", Args(&uPath, 1));
  }
  return self;
}

void FileSpec::SetPath(std::string_view path) {
  parts_.path = path;
  // An empty path stays empty: a "/" added to it would turn a relative name into one at the root.
  if (!path.empty() && path.back() != '/') parts_.path += '/';
}

// "dbf" and ".dbf" both store ".dbf"; "" removes the extension without leaving a dot.
void FileSpec::SetExtension(std::string_view extension) {
  parts_.extension.clear();
  if (!extension.empty() && extension.front() != '.') parts_.extension = ".";
  parts_.extension += extension;
}

Ref<FileSpec> MakeFileSpec(std::string_view path) {
  auto spec = MakeRef<FileSpec>();
  spec->SetFullPath(path);
  return spec;
}

FileSpec* AsFileSpec(const Usual& u) noexcept {
  Object* o = u.AsObject();
  return o && o->Class().IsKindOf(FileSpec::ClassInfo()) ? static_cast<FileSpec*>(o) : nullptr;
}

namespace {

// The access and assign of one part: the accessor reads it, the setter
// stores a STRING (NIL as "").
template <auto Get, auto Set>
void RegisterPart(ClassDescriptor& c, const char* name, const char* assignName) {
  c.Access(name, [](Object& s, Args) { return Usual((static_cast<FileSpec&>(s).*Get)()); });
  // Each getter and setter pair makes its own instantiation with its own static, so the lambda can
  // name the right property in an error without capturing anything.
  static const char* const what = assignName;
  c.Assign(name, [](Object& s, Args a) {
    if (PartArgument(a[0], what)) (static_cast<FileSpec&>(s).*Set)(a[0].AsString());
    // The assigned value is the result even when it was refused and the part kept its old text.
    return a[0];
  });
}

}  // namespace

const ClassDescriptor& FileSpec::ClassInfo() {
  static ClassDescriptor* cls = [] {
    auto* c = new ClassDescriptor("FileSpec", &ObjectClass(), &Construct<FileSpec>);
    c->Method("Init", &Adapt<&FileSpec::Init>);
    RegisterPart<&FileSpec::FullPath, &FileSpec::SetFullPath>(*c, "FullPath", "FileSpec:FullPath");
    RegisterPart<&FileSpec::Drive, &FileSpec::SetDrive>(*c, "Drive", "FileSpec:Drive");
    RegisterPart<&FileSpec::Path, &FileSpec::SetPath>(*c, "Path", "FileSpec:Path");
    RegisterPart<&FileSpec::FileName, &FileSpec::SetFileName>(*c, "FileName", "FileSpec:FileName");
    RegisterPart<&FileSpec::Extension, &FileSpec::SetExtension>(*c, "Extension", "FileSpec:Extension");
    return c;
  }();
  return *cls;
}

// Registers the class at program start, even if no C++ code creates a FileSpec.
static const bool kFileSpecRegistered = (FileSpec::ClassInfo(), true);

}  // namespace qds

QDS_REGISTRATION_ANCHOR(file_path);
