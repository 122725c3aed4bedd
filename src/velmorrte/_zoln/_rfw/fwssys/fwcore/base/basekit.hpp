#pragma once
// _BaseKit: the static checks every subsystem applies at its boundaries (types,
// attributes, ranges, strings), directory creation, the default log-file path and
// small string and list helpers. A failed check reports through logapi when its
// switch asks for it and returns its neutral result (false, a null object, -1); a
// report that raises passes through. Any thread may call; the thread must be attached.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <string>

namespace velmor {

class _BaseKit {
public:
    // The __name__ of the type of obj_ ("int", "NoneType", "type" for a class).
    [[nodiscard]] static std::string _TypeName(nanobind::handle obj_);

    // Whether obj_ is an instance of class_, or of one entry of class_ when that is a
    // list (any other value, a tuple included, is one entry). An empty list and an
    // entry that is no class are reported whatever bThrowx_ says; such an entry still
    // matches when the host's isinstance takes it (a tuple of classes), else it is
    // passed over.
    [[nodiscard]] static bool _IsInstance(nanobind::handle obj_, nanobind::handle class_, bool bThrowx_ = true);

    // The attribute's value; a null object (None) when an argument is unusable or the
    // attribute is missing or None. Errors other than AttributeError pass through.
    static nanobind::object _GetAttribute(nanobind::handle obj_, nanobind::handle attrname_, bool bThrowx_ = true);

    // How many names of the list attrNames_ (non-strings skipped, repeats counted)
    // name an attribute of obj_ that is not None; -1 when the arguments are unusable.
    [[nodiscard]] static long long _GetNumAttributes(nanobind::handle obj_, nanobind::handle attrNames_,
                                                     bool bThrowx_ = true);

    // Inclusive bound checks with the host's < and >. None or a float NaN as an
    // operand, and crossed bounds, make the check unusable: reported as such, false.
    // Operands the host cannot compare raise the host's error.
    [[nodiscard]] static bool _CheckRange(nanobind::handle value_, nanobind::handle minrange_,
                                          nanobind::handle maxrange_, bool bThrowx_ = true);
    [[nodiscard]] static bool _CheckMinRange(nanobind::handle value_, nanobind::handle minrange_, bool bThrowx_ = true);
    [[nodiscard]] static bool _CheckMaxRange(nanobind::handle value_, nanobind::handle maxrange_, bool bThrowx_ = true);

    // Creates the directory with its missing parents. True when created, or when it
    // exists and ignoreExists_ is true; a failure of the host's Exception family is
    // reported as a system exception and gives false.
    [[nodiscard]] static bool _MkDir(nanobind::handle dirPath_, bool ignoreExists_ = true, bool bThrowx_ = true);

    // The absolute path of the log file: filePath_ (None: the working directory),
    // with a default file name appended when it names an existing directory. That
    // name never repeats within the process and never names an existing file. Host
    // path errors pass through; nothing is reported or created.
    [[nodiscard]] static nanobind::object _GetLogFilePath(nanobind::handle filePath_ = Py_None);

    // The position of the first element of the list alist_ equal to item_, else -1
    // (also for anything that is no list). Errors of the comparison pass through.
    [[nodiscard]] static std::ptrdiff_t _GetIndex(nanobind::handle alist_, nanobind::handle item_);
    // The greatest length among a dictionary's keys or a list's elements, else 0. An
    // empty one raises the host's ValueError, an element without length its TypeError.
    [[nodiscard]] static std::ptrdiff_t _GetMaxLen(nanobind::handle sequence_);

    [[nodiscard]] static bool _IsNonEmptyString(nanobind::handle obj_, bool bStripBefore_ = true, bool bThrowx_ = false);
    [[nodiscard]] static bool _IsIdentifier(nanobind::handle str_, bool bThrowx_ = false);
    // True for "true", false for "false" (exact); anything else is false, reported on request.
    [[nodiscard]] static bool _ToBool(nanobind::handle str_, bool bThrowx_ = false);
    // str_ with its first character in lower case; a null object when it is no string.
    [[nodiscard]] static nanobind::object _DeCapialize(nanobind::handle str_, bool bThrowx_ = false);
    // astr_ with its first count_ occurrences of substrOld_ replaced (None: removed); a
    // count below 1 replaces nothing. A null object, always reported, when the
    // arguments admit no replacement.
    [[nodiscard]] static nanobind::object _ReplaceSubstring(nanobind::handle astr_, nanobind::handle substrOld_,
                                                            nanobind::handle substrNew_, nanobind::handle count_);
    [[nodiscard]] static nanobind::object _ReplaceSubstring(nanobind::handle astr_, nanobind::handle substrOld_,
                                                            nanobind::handle substrNew_) {
        return _ReplaceSubstring(astr_, substrOld_, substrNew_, nanobind::int_(1));
    }
};

}  // namespace velmor
