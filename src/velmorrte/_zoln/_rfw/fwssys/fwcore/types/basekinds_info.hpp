#pragma once
// What the runtime asks about its host (byte order, platform, interpreter version and
// lock state, CPU cores) and the version texts of the runtime and the front end. Any
// thread may call these; those marked "asks the host" need an attached thread, and a
// failure of the host's function there throws nanobind::python_error.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

namespace velmor {

// A version of the host interpreter as its sys.version_info gives it.
struct _PyVersion {
    int major;
    int minor;
    int micro;
    std::string_view releaseLevel;  // "alpha", "beta", "candidate" or "final"
};

// Whether host_ is at least verMajor_.verMinor_, major and minor compared as one pair
// (4.0 passes against 3.11), or exactly that version with bExactMatch_. Without
// verMinor_ only the major numbers count.
[[nodiscard]] bool _IsVersionCompatible(const _PyVersion& host_, long long verMajor_,
                                        std::optional<long long> verMinor_, bool bExactMatch_);

// Whether host_ is an official release supporting free threading: at least 3.14, and
// for an x.y.0 release the final one, not an alpha, beta or candidate.
[[nodiscard]] bool _IsOfficialFTVersion(const _PyVersion& host_);

// Whether the whole platform name equals name_ apart from letter case.
[[nodiscard]] bool _IsPlatformName(std::string_view platform_, std::string_view name_);

// The host's lock state, through the query basekinds bound when it loaded; true when
// the host offered none. Asks the host.
[[nodiscard]] bool _PyIsGilEnabled();

// Queries of the host; each reads the host afresh, nothing is cached.
class _SystemInfo {
public:
    [[nodiscard]] static bool _IsBigEndian();
    [[nodiscard]] static bool _IsLittleEndian();
    [[nodiscard]] static bool _IsPlatformLinux();    // asks the host
    [[nodiscard]] static bool _IsPlatformMacOS();    // asks the host
    [[nodiscard]] static bool _IsPlatformWindows();  // asks the host
    [[nodiscard]] static bool _IsGilDisabled();      // asks the host
    // The running interpreter against 3.11, against 3.14 (a host without the lock must
    // pass this too), and the official free-threaded release test.
    [[nodiscard]] static bool _IsPyVersionSupported();
    [[nodiscard]] static bool _IsPyVersionSupportedFTPython();
    [[nodiscard]] static bool _IsPyVersionSupportedOfficialFTPython();
    [[nodiscard]] static bool _IsPythonVersionCompatible(long long verMajor_,
                                                         std::optional<long long> verMinor_ = std::nullopt,
                                                         bool bExactMatch_ = false);
    // The running interpreter's version, from the C API: needs no attached thread.
    [[nodiscard]] static _PyVersion _GetHostPyVersion();
    [[nodiscard]] static std::string _GetPythonVer();  // asks the host: "3.14.0"
    // The version text, the major and the minor number. Asks the host.
    [[nodiscard]] static std::tuple<std::string, int, int> _GetPythonVerInfo();
    [[nodiscard]] static std::string _GetPlatform();  // asks the host: "Linux", "Darwin", "Windows"
    // The host's CPU count; 0 when the host cannot tell. Asks the host.
    [[nodiscard]] static int _GetCpuCoresCount();

private:
    [[nodiscard]] static bool IsPlatform_(std::string_view platformName_);
};

// One part of a raw version record: its text as the host formats it, none when absent.
using _VersionPart = std::optional<std::string>;

// The version records of the runtime (fixed, 1.0) and of the front end (absent until
// recorded) and their texts: major.minor, "v" in front unless skipped, then the third
// part unless short, then up to two suffixes without separator. Recording replaces the
// front end's record at once, so a reader sees the earlier or the new one whole.
class _FwVersion {
public:
    [[nodiscard]] static std::string _GetFeVersionInfo(bool bShort_ = false, bool bSkipPrefix_ = false);
    [[nodiscard]] static std::string _GetRteVersionInfo(bool bShort_ = false, bool bSkipPrefix_ = false);
    // The text of rawInfo_, "-" without a record; std::nullopt when the record lacks a
    // part the flags ask for (fewer than two parts, or than three unless short).
    [[nodiscard]] static std::optional<std::string> _GetVersionInfo(
        std::optional<std::span<const _VersionPart>> rawInfo_, bool bShort_ = false, bool bSkipPrefix_ = false);
    // The runtime's record with every absent part 0: (1, 0, 0).
    [[nodiscard]] static std::array<int, 3> _GetRteVersionRawInfo();
    // Records the first three parts of feVersion_, missing ones absent. A third part of
    // 0 counts as absent; the caller passes it as std::nullopt.
    static void _SetFeVersionRawInfo(std::span<const _VersionPart> feVersion_);
};

}  // namespace velmor
