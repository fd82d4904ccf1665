#pragma once

// The CPU time and memory of this process and of every process it started
// (web and network processes), read from /proc, for the benchmarks that
// measure what a page load costs across processes.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace korvalin::bench {

// A file of /proc; empty when its process has gone meanwhile (reading it then fails).
inline std::string procText(const std::filesystem::path& path) {
    try {
        std::ifstream file(path);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return "";
    }
}

// This process and every process it started (web and network processes),
// each with the CPU time (user and system, ms) it has used so far.
inline std::map<long, double> processTree() {
    struct Process {
        long parent = 0;
        double cpu = 0;
    };
    std::map<long, Process> processes;
    const double tick = 1000.0 / sysconf(_SC_CLK_TCK);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string text = procText(entry.path() / "stat");
        auto end = text.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(text.substr(end + 2));
        std::string state;
        long parent = 0, skip = 0, user = 0, system = 0;
        fields >> state >> parent;
        for (int field = 0; field < 9; ++field) fields >> skip;
        fields >> user >> system;
        processes[std::stol(name)] = {parent, (user + system) * tick};
    }
    std::map<long, double> tree;
    std::vector<long> todo = {getpid()};
    while (!todo.empty()) {
        long pid = todo.back();
        todo.pop_back();
        tree[pid] = processes[pid].cpu;
        for (const auto& [child, process] : processes)
            if (process.parent == pid && !tree.count(child)) todo.push_back(child);
    }
    return tree;
}

// The CPU time (ms) a process tree has used so far: it moves far less with
// the machine's load than the wall time does.
inline double sum(const std::map<long, double>& tree) {
    double total = 0;
    for (const auto& [pid, cpu] : tree) total += cpu;
    return total;
}

// The proportional memory (PSS, MB) of some processes: shared pages count
// once across all the processes that map them.
inline double memory(const std::set<long>& processes) {
    double kilobytes = 0;
    for (long pid : processes) {
        std::istringstream file(procText("/proc/" + std::to_string(pid) + "/smaps_rollup"));
        for (std::string line; std::getline(file, line);)
            if (line.starts_with("Pss:")) kilobytes += std::atof(line.c_str() + 4);
    }
    return kilobytes / 1024;
}

}  // namespace korvalin::bench
