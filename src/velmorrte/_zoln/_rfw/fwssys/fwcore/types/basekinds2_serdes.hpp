#pragma once
// _SerDes: byte dumps of objects in the host's pickle format at the host's highest
// protocol, and a serializer bound to one file that writes dumps one after the other
// and reads them back one by one, opening the file on demand. Failures are reported
// and answered by the neutral result. The static operations may run on any thread; an
// instance is used by one thread at a time. Holds Python objects: attached threads only.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <string>

namespace velmor {

class _SerDes : public _AbsObject {
public:
    // The protocol number of every dump: the host's highest, an _EPPVersion value.
    // Throws nanobind::python_error (ValueError) for a host beyond those values.
    [[nodiscard]] static int _PPVersion();

    // The dump (bytes), or None: None is refused unless bAllowNone_ (FE_00932); a
    // pickling failure is a user error (UE_00111) or fatal (FE_00045).
    [[nodiscard]] static nanobind::object SerializeObject(nanobind::handle obj_, bool bTreatAsUserError_ = false,
                                                          bool bAllowNone_ = false);
    // The restored object, or None: for no bytes (FE_00434), a failed unpickling
    // (UE_00112 or FE_00046) and the dump of None alike.
    [[nodiscard]] static nanobind::object DeserializeData(nanobind::handle data_, bool bTreatAsUserError_ = false);
    // Whether data_ is bytes that unpickle to None; never reports.
    [[nodiscard]] static bool IsNoneDump(nanobind::handle data_);

    // Checks neither argument; every serializer works in binary format.
    explicit _SerDes(nanobind::handle filePath_ = nanobind::none(), bool binaryFormat_ = true);


    [[nodiscard]] static bool isBinaryFormat() noexcept { return true; }
    [[nodiscard]] nanobind::object filePath() const { return filePath_; }

    // The instance forms of the dump operations, reporting in the serializer's name.
    [[nodiscard]] nanobind::object Serialize(nanobind::handle obj_);
    [[nodiscard]] nanobind::object Deserialize(nanobind::handle data_);
    // Appends one dump to the file, opened for writing (truncated) unless it is open
    // for writing already; the dump is made in full before anything is written, so a
    // failed one leaves no partial record. False on failure, the file then closed.
    [[nodiscard]] bool SerializeToFile(nanobind::handle obj_, bool autoCloseFile_ = true);
    // The next object of the file, opened for reading unless it is; None at the end
    // of the file or on failure, the file then closed.
    [[nodiscard]] nanobind::object DeserializeFromFile(bool autoCloseFile_ = true);
    // Closes an open file; an error of the file's close passes through, the state unchanged.
    void CloseFile();

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // The properties alone, or framed as the serializer's text.
    [[nodiscard]] std::string _ToString(bool bPropsOnly_);
    [[nodiscard]] std::string _ToString() override { return _ToString(false); }
    void _CleanUp() override;  // closes the file and forgets the path

private:
    [[nodiscard]] bool OpenFile(bool writeMode_);
    [[nodiscard]] bool IsFileOpen(bool writeMode_) const noexcept { return writeMode_ ? writeOpened_ : readOpened_; }
    void ReportSysException(_EFwErrorCode errCode_, _EFwPhraseID msgID_, const nanobind::python_error& xcp_);

    nanobind::object fh_ = nanobind::none();  // the open file; None while none is open
    nanobind::object filePath_;
    bool writeOpened_ = false;  // at most one of the two is set, exactly while fh_ holds a file
    bool readOpened_ = false;
};

}  // namespace velmor
