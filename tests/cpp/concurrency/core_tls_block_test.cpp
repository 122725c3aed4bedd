// The core library's thread-locals stay within what glibc's static TLS surplus can take
// when the library is dlopen'd beside other extensions: past it every thread-local read on
// the message path takes the dynamic path. Large per-thread state belongs in a
// `_ThreadRecord` on the heap.
#include <gtest/gtest.h>

#include <link.h>

#include <cstring>
#include <optional>

namespace {
namespace VELMOR_TEST_FILE {

// Half the default optional surplus (512 bytes): the rest is left to other extensions.
constexpr std::size_t kCoreTlsLimit = 256;
constexpr const char* kCoreLibrary = "libvelmor_core.so";

// The size of the core library's TLS block, or none when the library is not loaded.
std::optional<std::size_t> CoreTlsSize() {
    struct Found {
        bool bLoaded = false;
        std::size_t size = 0;
    } found;
    dl_iterate_phdr(
        [](dl_phdr_info* info_, std::size_t, void* data_) {
            if (info_->dlpi_name == nullptr || std::strstr(info_->dlpi_name, kCoreLibrary) == nullptr)
                return 0;
            auto* f = static_cast<Found*>(data_);
            f->bLoaded = true;
            for (ElfW(Half) i = 0; i < info_->dlpi_phnum; ++i)
                if (info_->dlpi_phdr[i].p_type == PT_TLS)
                    f->size = info_->dlpi_phdr[i].p_memsz;
            return 1;
        },
        &found);
    return found.bLoaded ? std::optional<std::size_t>(found.size) : std::nullopt;
}

TEST(CoreTlsBlock, FitsTheStaticSurplus) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer trees measure other things";
#endif
    const std::optional<std::size_t> size = CoreTlsSize();
    ASSERT_TRUE(size.has_value()) << kCoreLibrary << " is not loaded";
    EXPECT_LE(*size, kCoreTlsLimit) << "the core library's thread-locals grew to " << *size << " bytes";
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
