// Test helper run under Wine: what Explorer and the loader read from an executable.
//   version_probe FILE.exe
// Prints name=value lines: the version resource's strings (ProductName, CompanyName,
// FileDescription, FileVersion, ProductVersion), icons= the number of icons in the file, and
// manifest= the embedded application manifest on one line. Exit 1 when the file has no version
// resource.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text, int length = -1) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0 && !out.empty()) out.pop_back(); // the terminating zero
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const wchar_t* file = argv[1];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) return 1;
    std::vector<char> info(size);
    if (!GetFileVersionInfoW(file, 0, size, info.data())) return 1;
    for (const wchar_t* name :
         {L"ProductName", L"CompanyName", L"FileDescription", L"FileVersion", L"ProductVersion"}) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        wchar_t* value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
            std::printf("%s=%s\n", utf8(name).c_str(), utf8(value).c_str());
    }
    std::printf("icons=%u\n", ExtractIconExW(file, -1, nullptr, nullptr, 0));
    HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC manifest = module ? FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST) : nullptr;
    if (manifest) {
        const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
        std::string line(text, SizeofResource(module, manifest));
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        std::printf("manifest=%s\n", line.c_str());
    }
    return 0;
}
