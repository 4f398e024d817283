// gmake, standing in for the DSP tool chain's make program: run in a firmware build copy as
// "gmake -f <copy>/KAV_21489.mak KAV_21489_HARD2RLS", it checks what a real build would need of
// the copy and writes a loader image and a binary image into HARD2RLS. The images carry the copy's
// init.cpp behind a text saying they are no firmware; they must never be loaded into a sensor.
//
// For tests, the file named by DSP_STANDIN_PLAN holds lines "<copy folder name> <key>=<ms or code>
// ...": delay=<ms> before anything is written, status=<code> to fail with that exit status,
// ldr_after=<ms> to write the .bin that long before the .ldr, split=<ms> to write the .bin in two
// parts that far apart, end_after=<ms> to go on that long after both images are written,
// gate=<ms> to wait, after the init.cpp it builds has been read, until the file "standin.go"
// appears in the copy (at most that long; it then fails with status 124), hold=<ms> to wait the
// same way for "standin.read" before it reads init.cpp, linger=<ms> to leave, once the images are
// written, a process behind in its process group that holds what the build holds (its descriptors)
// for that long or until "standin.stop" appears in the copy, as a tool chain's helper may;
// linger_apart=<ms> the same in a session of its own, as a daemon.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kNotFirmware[] =
    "NOT FIRMWARE. Written by the DSP tool chain stand-in for tests; never load it into a sensor.\n";

bool readFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

std::string trimSlash(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

int fail(const std::string& why, int status = 2) {
    std::cout << "gmake (stand-in): *** " << why << ". Stop." << std::endl;
    return status;
}

void sleepMs(long ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return static_cast<bool>(out);
}

// Waits until the file appears, at most ms; false when it did not.
bool waitFor(const fs::path& file, long ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::error_code ec;
    while (!fs::exists(file, ec)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        sleepMs(20);
    }
    return true;
}

// A process left behind, with every descriptor the build has, until ms have passed or the copy
// holds "standin.stop"; apart: in a session of its own.
void leaveBehind(const fs::path& copy, long ms, bool apart) {
    std::cout.flush();
    // A daemon is out of the build's process group before the build goes on: the build's end,
    // which ends its group, must find it gone already, as a real daemon's parent finds it.
    int ready[2] = {-1, -1};
    if (apart && ::pipe(ready) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (apart) {
            ::setsid();
            ::close(ready[0]);
            const char out = 1;
            (void)!::write(ready[1], &out, 1);
            ::close(ready[1]);
        }
        waitFor(copy / "standin.stop", ms);
        ::_exit(0);
    }
    if (apart) {
        ::close(ready[1]);
        char in = 0;
        if (pid > 0) (void)!::read(ready[0], &in, 1);
        ::close(ready[0]);
    }
    if (pid > 0) std::cout << "left in the background: process " << pid << std::endl;
}

std::map<std::string, long> planFor(const std::string& copyName) {
    std::map<std::string, long> plan;
    const char* path = std::getenv("DSP_STANDIN_PLAN");
    std::string text;
    if (!path || !readFile(path, text)) return plan;
    for (const std::string& l : lines(text)) {
        std::istringstream in(l);
        std::string name;
        if (!(in >> name) || name != copyName) continue;
        for (std::string kv; in >> kv;) {
            const auto eq = kv.find('=');
            if (eq != std::string::npos) plan[kv.substr(0, eq)] = std::stol(kv.substr(eq + 1));
        }
    }
    return plan;
}

void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 255);
    s += static_cast<char>((v >> 8) & 255);
}

// The binary image in the loader's layout: 01 02 03, a spare byte, the length as two 16-bit words
// (high word first, each low byte first), the payload, and five trailer records (version 200 and
// the parameter set's four numbers).
std::string binaryImage(const std::string& init) {
    std::string payload = std::string(kNotFirmware) + init;
    if (payload.size() % 2) payload += '\0';
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bin("\x01\x02\x03\x00", 4);
    put16(bin, length >> 16);
    put16(bin, length & 0xFFFF);
    bin += payload;
    for (std::uint32_t v : {200u, 1u, 2u, 3u, 4u}) {
        put16(bin, v);
        put16(bin, 0);
    }
    return bin;
}

// The loader image: the same text and init.cpp, padded past the boot head the conversion skips.
std::string loaderImage(const std::string& init) {
    std::string ldr = std::string(kNotFirmware) + init;
    std::uint8_t x = 0x5A;
    while (ldr.size() < 2048) ldr += static_cast<char>(x = static_cast<std::uint8_t>(x * 13 + 7));
    return ldr;
}

}  // namespace

int main(int argc, char** argv) {
    std::string makPath;
    std::string target;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-f" && i + 1 < argc)
            makPath = argv[++i];
        else if (!a.empty() && a[0] != '-')
            target = a;
    }
    const fs::path copy = fs::current_path();
    std::cout << "gmake (stand-in): building " << target << " in " << copy.string() << std::endl;
    if (makPath.empty() || target != "KAV_21489_HARD2RLS")
        return fail("usage: gmake -f <copy>/KAV_21489.mak KAV_21489_HARD2RLS");

    std::string text;
    if (!readFile(makPath, text)) return fail("no make file " + makPath);
    std::error_code ec;
    const fs::path own = fs::canonical("/proc/self/exe", ec).parent_path();
    std::string adi;
    for (const std::string& l : lines(text))
        if (l.rfind("ADI_DSP=", 0) == 0) adi = trimSlash(l.substr(8));
    // The folder is compared as the file system resolves it: gmake.txt may name the tool chain
    // through a linked folder, and that is the same tool chain.
    std::error_code adiError;
    const fs::path adiFolder = adi.empty() ? fs::path() : fs::canonical(adi, adiError);
    if (adi.empty() || adiError || adiFolder != own)
        return fail("ADI_DSP in " + makPath + " is \"" + adi + "\", not this tool chain's " + own.string());

    if (!readFile(copy / "mydef.h", text)) return fail("no mydef.h");
    const std::vector<std::string> def = lines(text);
    bool defined = false;
    for (std::size_t i = 0; i + 1 < def.size(); ++i)
        if (def[i].find("//>put define here!") != std::string::npos &&
            def[i + 1].find("#define ") != std::string::npos)
            defined = true;
    if (!defined) return fail("mydef.h has no define after its marker");
    const std::map<std::string, long> plan = planFor(copy.filename().string());
    auto step = [&](const char* key) {
        const auto it = plan.find(key);
        return it == plan.end() ? -1L : it->second;
    };
    if (step("hold") >= 0) {
        std::cout << "waiting for standin.read" << std::endl;
        if (!waitFor(copy / "standin.read", step("hold"))) return fail("no standin.read in time", 124);
    }
    std::string init;
    if (!readFile(copy / "init.cpp", init)) return fail("no init.cpp");
    if (step("gate") >= 0) {
        std::cout << "init.cpp read; waiting for standin.go" << std::endl;
        if (!waitFor(copy / "standin.go", step("gate"))) return fail("no standin.go in time", 124);
    }
    sleepMs(step("delay"));
    if (step("status") > 0) return fail("planned failure", static_cast<int>(step("status")));

    std::cout << "compiling init.cpp (" << init.size() << " bytes)" << std::endl;
    fs::create_directories(copy / "HARD2RLS", ec);
    const std::string bin = binaryImage(init);
    const fs::path binPath = copy / "HARD2RLS" / "KAV_21489.bin";
    if (step("split") >= 0) {
        writeFile(binPath, bin.substr(0, bin.size() / 2));
        sleepMs(step("split"));
    }
    if (!writeFile(binPath, bin)) return fail("cannot write " + binPath.string());
    sleepMs(step("ldr_after"));
    const fs::path ldrPath = copy / "HARD2RLS" / "KAV_21489.ldr";
    if (!writeFile(ldrPath, loaderImage(init))) return fail("cannot write " + ldrPath.string());
    std::cout << "linked HARD2RLS/KAV_21489.ldr and HARD2RLS/KAV_21489.bin" << std::endl;
    for (const char* key : {"linger", "linger_apart"})
        if (step(key) >= 0) leaveBehind(copy, step(key), std::string(key) == "linger_apart");
    sleepMs(step("end_after"));
    return 0;
}
