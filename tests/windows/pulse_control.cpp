// Asking with-pulse.sh to run pactl: the arguments go into the shared folder's "request", the
// exit code and output come back in "reply".
#include "tests/windows/pulse_control.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string pulse_control_dir() {
    const char* dir = std::getenv("SORVANA_PULSE_CONTROL");
    return dir ? dir : "";
}

// Failures are recorded without ending the test, so the caller goes on with whatever text is
// returned, empty when no reply came.
std::string pactl(const std::string& args) {
    const std::string dir = pulse_control_dir();
    if (dir.empty()) {
        ADD_FAILURE() << "SORVANA_PULSE_CONTROL is not set";
        return {};
    }
    const std::string request = dir + "\\request";
    const std::string reply = dir + "\\reply";
    {
        // The request is written under another name and then renamed, so the reader never finds
        // half a line. The block closes the stream before the rename.
        std::ofstream out(request + ".tmp", std::ios::binary);
        out << args << "\n";
    }
    MoveFileExA((request + ".tmp").c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING);
    // 500 rounds of 20 ms give the reply about 10 s.
    for (int k = 0; k < 500; ++k) {
        std::ifstream in(reply);
        if (in) {
            // An empty reply leaves -1 here, which fails the check below.
            int status = -1;
            in >> status;
            std::stringstream rest;
            rest << in.rdbuf();
            in.close();
            // Removed so that the next call cannot take this reply for its own.
            DeleteFileA(reply.c_str());
            // pactl's exit code is 0 for some refusals; its text tells.
            EXPECT_EQ(status, 0) << "pactl " << args << ": " << rest.str();
            EXPECT_EQ(rest.str().find("Failed"), std::string::npos)
                << "pactl " << args << ": " << rest.str();
            std::string text = rest.str();
            // Without line ends, a module index can be joined straight into an "unload-module"
            // request.
            text.erase(std::remove_if(text.begin(), text.end(),
                                      [](char c) { return c == '\n' || c == '\r'; }),
                       text.end());
            return text;
        }
        Sleep(20);
    }
    ADD_FAILURE() << "no reply to pactl " << args;
    return {};
}
