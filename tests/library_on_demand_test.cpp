// A library opened on its first use: its functions found on its own handle (never in the
// process's global scope), one open however many threads ask at once, and a library that cannot
// be opened said in one line, or as out of memory where the address space is too small for it.
// This binary links none of the libraries it opens, so each test opens them itself.

#include "AddressSanitizer.h"
#include "host/LibraryOnDemand.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LibraryOnDemand, FindsItsFunctionsOnItsOwnHandleOnly) {
    TLibraryOnDemand zip("libzip", KOBERAN_ZIP_SONAME);
    EXPECT_EQ(zip.Failure(), "");
    EXPECT_FALSE(zip.OutOfMemory());
    EXPECT_NO_THROW(zip.Require());
    void* const opened = dlopen(KOBERAN_ZIP_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(opened, nullptr) << "the library is not open";
    EXPECT_EQ(zip.Resolve<void*>("zip_source_free"), dlsym(opened, "zip_source_free"));
    EXPECT_NE(zip.Resolve<void*>("zip_source_free"), nullptr);
    EXPECT_EQ(zip.Resolve<void*>("koberan_no_such_function"), nullptr);
    // The C++ library is in this process's global scope, not among libzip's: a function of its
    // is not libzip's.
    ASSERT_NE(dlsym(RTLD_DEFAULT, "_ZSt9terminatev"), nullptr);
    EXPECT_EQ(zip.Resolve<void*>("_ZSt9terminatev"), nullptr);
    dlclose(opened);
}

TEST(LibraryOnDemand, OpensOnceForThreadsAskingAtOnce) {
    TLibraryOnDemand webp("libwebp", KOBERAN_WEBP_SONAME);
    std::vector<void*> found(8);
    std::vector<std::thread> threads;
    for (void*& f : found)
        threads.emplace_back([&webp, &f] { f = webp.Resolve<void*>("WebPEncode"); });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(found[0], nullptr);
    for (void* f : found) EXPECT_EQ(f, found[0]);
}

TEST(LibraryOnDemand, OneThatCannotBeOpenedSaysWhy) {
    TLibraryOnDemand missing("nothing", "libkoberan-missing.so.0");
    const std::string prefix = "nothing cannot be loaded (libkoberan-missing.so.0): ";
    EXPECT_EQ(missing.Failure().substr(0, prefix.size()), prefix) << missing.Failure();
    // The loader's reason, which names the file.
    EXPECT_NE(missing.Failure().find("libkoberan-missing.so.0", prefix.size()), std::string::npos)
        << missing.Failure();
    EXPECT_FALSE(missing.OutOfMemory());
    EXPECT_EQ(missing.Resolve<void*>("zip_source_free"), nullptr);
    try {
        missing.Require();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), missing.Failure());
    }
}

#ifndef KOBERAN_ASAN
// Exits 0 when lib3mf (which maps libzip and OpenSSL's libcrypto with it) cannot be opened for
// want of address space, with 256 KiB beyond what the process already has.
[[noreturn]] void OpenWithin256KiBMore() {
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t bytes = rlim_t(256) << 10;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) bytes += rlim_t(std::stoull(line.substr(7))) << 10;
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    TLibraryOnDemand lib3mf("lib3mf", KOBERAN_LIB3MF_SONAME);
    try {
        lib3mf.Require();
    } catch (const std::bad_alloc&) {
        std::_Exit(lib3mf.OutOfMemory() ? 0 : 2);
    } catch (...) {
        std::_Exit(3);
    }
    std::_Exit(4);
}
#endif

// AddressSanitizer reserves far more address space than any limit set here, so the check runs in
// the normal build only.
TEST(LibraryOnDemand, OneTooLargeForTheAddressSpaceLeftIsOutOfMemory) {
#ifdef KOBERAN_ASAN
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#else
    EXPECT_EXIT(OpenWithin256KiBMore(), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
