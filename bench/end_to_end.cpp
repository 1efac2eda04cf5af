#include "end_to_end.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "test_systems.h"

namespace bench {
namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string readAll(int fd) {
    std::string bytes;
    char chunk[256];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(got));
    return bytes;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void execMeasured(const MeasuredProgram& program, const std::string& workDir, int inputFd,
                               int reportFd) {
    if (dup2(inputFd, STDIN_FILENO) < 0 || dup2(reportFd, STDOUT_FILENO) < 0) _exit(126);
    close(inputFd);
    close(reportFd);
    execl(program.launcher.c_str(), program.launcher.c_str(), workDir.c_str(), program.path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

std::optional<ProgramRun> runPiped(const MeasuredProgram& program, const std::string& workDir,
                                   std::string_view input) {
    int inputPipe[2];
    int reportPipe[2];
    if (pipe(inputPipe) != 0) return std::nullopt;
    if (pipe(reportPipe) != 0) {
        close(inputPipe[0]);
        close(inputPipe[1]);
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(inputPipe[1]);
        close(reportPipe[0]);
        execMeasured(program, workDir, inputPipe[0], reportPipe[1]);
    }
    close(inputPipe[0]);
    close(reportPipe[1]);
    // A program that ends early closes the pipe; its wait status tells why.
    const bool fed = pid > 0 && writeAll(inputPipe[1], input);
    close(inputPipe[1]);
    const std::string report = pid > 0 ? readAll(reportPipe[0]) : "";
    close(reportPipe[0]);
    int launcherStatus = 0;
    if (pid < 0 || waitpid(pid, &launcherStatus, 0) != pid) return std::nullopt;

    ProgramRun run;
    int status = -1;
    const bool measured =
        std::sscanf(report.c_str(), "%lf %ld %d", &run.wallSeconds, &run.peakResidentKib, &status) == 3 &&
        WIFEXITED(launcherStatus) && WEXITSTATUS(launcherStatus) == 0;
    if (!fed || !measured || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << program.path << " in " << workDir << " failed (wait status " << status << ")\n";
        return std::nullopt;
    }
    return run;
}

std::vector<double> numbersIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<double> numbers;
    std::string word;
    while (in >> word) {
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        if (end != word.c_str() && *end == '\0') numbers.push_back(value);
    }
    return numbers;
}

bool agreeToSixDigits(const std::vector<double>& ours, const std::vector<double>& theirs) {
    // Six decimals on one side, six significant digits on the other.
    const auto close = [](double a, double b) {
        return std::fabs(a - b) <= 1e-6 + 1e-5 * std::max(std::fabs(a), std::fabs(b));
    };
    return ours.size() == theirs.size() && std::equal(ours.begin(), ours.end(), theirs.begin(), close);
}

std::optional<EndToEnd> measureEndToEnd(const EndToEndPrograms& programs, const std::string& workDir,
                                        int order, int rounds) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(workDir) / ("order_" + std::to_string(order));
    const fs::path oursDir = dir / "ours";
    const fs::path baselineDir = dir / "baseline";
    fs::create_directories(oursDir);
    fs::create_directories(baselineDir);
    const std::string system = (dir / "system.txt").string();
    if (!writeSystemFile(system, SystemKind::tridiagonal, order)) return std::nullopt;
    const std::string session = "1 " + system + "\n2\n\033";

    std::vector<double> oursWall, baselineWall;
    EndToEnd result;
    result.order = order;
    for (int round = 0; round < rounds; ++round) {
        const auto ours = runPiped({programs.launcher, programs.ours}, oursDir.string(), session);
        const auto baseline = runPiped({programs.launcher, programs.baseline}, baselineDir.string(), session);
        if (!ours || !baseline) return std::nullopt;
        oursWall.push_back(ours->wallSeconds);
        baselineWall.push_back(baseline->wallSeconds);
        result.ours.peakResidentKib = std::max(result.ours.peakResidentKib, ours->peakResidentKib);
        result.baseline.peakResidentKib =
            std::max(result.baseline.peakResidentKib, baseline->peakResidentKib);
    }
    result.ours.wallSeconds = median(oursWall);
    result.baseline.wallSeconds = median(baselineWall);
    const std::vector<double> oursNumbers = numbersIn((oursDir / "result.txt").string());
    const auto expectedCount = static_cast<std::size_t>(order) * static_cast<std::size_t>(order + 2);
    result.resultsAgree = oursNumbers.size() == expectedCount &&
                          agreeToSixDigits(oursNumbers, numbersIn((baselineDir / "result.txt").string()));
    fs::remove_all(dir);
    return result;
}

} // namespace bench
