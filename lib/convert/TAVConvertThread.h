// The worker of one converter run: builds each task's argument vector and runs the engine on it.
#pragma once

#include "platform/TThread.h"

#include <string>
#include <vector>

namespace quorvex {

class TAVConverter;

// Created on the main thread by TAVConverter::Convert; starts at once and frees itself when it ends.
// Nobody may touch it after construction. The converter must outlive it (its destructor waits).
class TAVConvertThread final : public TThread {
public:
    // CommandList non-empty: one task per line; otherwise the single task CommandLine.
    TAVConvertThread(TAVConverter* Converter, std::string CommandLine, std::vector<std::string> CommandList);

protected:
    void Execute() override;

private:
    // Loads the libraries and runs every task. Throws the unguarded failures of a task.
    void ConvertAV();
    // One task: cut the command line, run the engine. Failures while building the command text escape
    // (they end the run); later failures are reported through the converter's OnError.
    void DoConvert(const std::string& CommandLine);

    TAVConverter* FConverter;
    std::string FCommandLine;
    std::vector<std::string> FCommandList;
};

} // namespace quorvex
