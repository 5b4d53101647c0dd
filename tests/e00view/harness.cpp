#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/test_support.h"

extern char** environ;

namespace e00viewtest {

namespace {

std::string TempRoot() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// An unlinked temporary file for one of the child's output streams.
int CaptureFile() {
    std::string pattern = TempRoot() + "/e00view_out_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.data());
    return fd;
}

std::string ReadAll(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

void RemoveTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") RemoveTree(path + "/" + name);
        }
        closedir(dir);
    }
    std::remove(path.c_str());
}

}  // namespace

RunResult RunE00view(const std::vector<std::string>& args, int stderrFd) {
    RunResult result{-1, "", ""};
    std::string program = testsupport::BinPath("e00view");
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "E00VIEW_CHECK_ACCOUNTING=", 25) != 0) environment.push_back(*e);
    environment.push_back("E00VIEW_CHECK_ACCOUNTING=1");
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int outFd = CaptureFile();
    int errFd = stderrFd >= 0 ? -1 : CaptureFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, stderrFd >= 0 ? stderrFd : errFd, 2);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        result.err = "cannot start " + program + ": " + std::strerror(spawned);
    }
    result.out = ReadAll(outFd);
    if (errFd >= 0) result.err += ReadAll(errFd);
    return result;
}

Png ReadPng(const std::string& path) {
    Png png;
    std::string bytes = testsupport::ReadFile(path);
    static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0) return png;
    // IHDR is always the first chunk: width, height, bit depth, colour type.
    const unsigned char* ihdr = reinterpret_cast<const unsigned char*>(bytes.data()) + 16;
    png.bitDepth = ihdr[8];
    png.colorType = ihdr[9];

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return png;
    image.format = PNG_FORMAT_RGB;
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return png;
    }
    png.width = image.width;
    png.height = image.height;
    png.ok = true;
    return png;
}

TempDir::TempDir() {
    std::string pattern = TempRoot() + "/e00view_dir_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path_ = name.data();
}

TempDir::~TempDir() {
    if (!path_.empty()) RemoveTree(path_);
}

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string Describe(const RunResult& run) {
    return "exit " + std::to_string(run.exitStatus) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

double JsonNumberField(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return NAN;
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

}  // namespace e00viewtest
