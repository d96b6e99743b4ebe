// FileSpec: a file name taken apart into drive, folder, base name and
// extension.
//
// A path is split into four parts that joined give it back:
//   Drive      "X:" when the path starts with a letter and a colon, else ""
//              (this system has no drives; such names come from elsewhere);
//   Path       the folder up to and including the last "/", "" when none;
//   FileName   the base name without its extension;
//   Extension  the last "." of the base name and what follows, "" when the
//              base name has no dot after its first character (".profile" is
//              a name without extension, "name." has the extension ".").
// FullPath joins the parts; a name whose folder is not absolute is resolved
// against the current folder at the time FullPath is asked for, and "." and
// ".." are folded lexically. The parts keep what was given.
//
// Assigning FullPath splits the new path; assigning a part replaces it and
// the others stay (a Path gets a trailing "/", an Extension a leading ".",
// when it lacks one and is not empty).
//
// Class symbol FILESPEC. Messages: Init(cPath) (FileSpec{cPath}; a FileSpec
// copies that one's parts, NIL gives the empty name); accesses and assigns
// FullPath, Drive, Path, FileName, Extension. Assigning another kind than a
// STRING (NIL counts as "") raises an argument error and changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "host/runtime/class.h"
#include "host/runtime/usual.h"

namespace qds {

// The four parts of a path (see above).
struct PathParts {
  std::string drive;
  std::string path;
  std::string fileName;
  std::string extension;
};

// Splits and joins paths as FileSpec does; JoinPath(SplitPath(p)) == p.
PathParts SplitPath(std::string_view fullPath);
std::string JoinPath(const PathParts& parts);
// The path made absolute against the current folder (unless it has a drive
// or starts with "/") and folded lexically.
std::string ResolvePath(std::string_view path);

class FileSpec : public Object {
 public:
  FileSpec() noexcept : Object(ClassInfo()) {}

  // Takes its parts from a STRING path, another FileSpec or NIL; another
  // kind raises an argument error and leaves the spec empty. Returns it.
  virtual Usual Init(const Usual& uPath);

  const PathParts& Parts() const noexcept { return parts_; }
  // The joined parts, resolved (see above).
  std::string FullPath() const { return ResolvePath(JoinPath(parts_)); }
  const std::string& Drive() const noexcept { return parts_.drive; }
  const std::string& Path() const noexcept { return parts_.path; }
  const std::string& FileName() const noexcept { return parts_.fileName; }
  const std::string& Extension() const noexcept { return parts_.extension; }

  void SetFullPath(std::string_view path) { parts_ = SplitPath(path); }
  void SetDrive(std::string_view drive) { parts_.drive = drive; }
  void SetPath(std::string_view path);
  void SetFileName(std::string_view name) { parts_.fileName = name; }
  void SetExtension(std::string_view extension);

  static const ClassDescriptor& ClassInfo();

 protected:
  explicit FileSpec(const ClassDescriptor& cls) noexcept : Object(cls) {}

 private:
  PathParts parts_;
};

// A new FileSpec of `path`.
Ref<FileSpec> MakeFileSpec(std::string_view path);
// The FileSpec an OBJECT value holds (of this class or one derived), or
// nullptr.
FileSpec* AsFileSpec(const Usual& u) noexcept;

}  // namespace qds
