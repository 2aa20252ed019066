// One run of ffmpeg_main: every object of the conversion lives here, so runs share nothing and any
// number may go on at once in one process. Used on the calling thread only.
#pragma once

#include "CommandLine.h"
#include "FilterGraph.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "RunControl.h"

#include <memory>
#include <vector>

namespace qvengine {

class Conversion {
public:
    explicit Conversion(const EncodeCallback *callback) noexcept : control_(callback) {}

    // Runs the whole conversion: 0 when it completed or was stopped (outputs finished either way), else
    // a negative AVERROR after the reason was logged at error level. Calls no callback but
    // check_state, encode_progress and the frame hand-overs; the caller reports the end.
    int run(int argc, char **argv);

    // After a failed run: removes the files this run created or overwrote (see OutputFile::discard), so a
    // failure never leaves an empty, header-only or cut-off file that looks like a result.
    void discard_outputs() noexcept;

private:
    int open_inputs(); // opens the inputs of the command line not opened yet
    int refuse_inputs_as_outputs() const;
    int guess_norm(std::string &norm);
    int init_complex_graphs();
    bool chain_graphs(FilterGraph *g, int idx);
    int open_output(OutputFile &of);
    int map_streams(OutputFile &of, std::vector<InputStream *> &sources,
                    std::vector<std::pair<FilterGraph *, int>> &graph_outs);
    int add_stream(OutputFile &of, InputStream *ist);
    int add_graph_stream(OutputFile &of, FilterGraph *g, int out_idx);
    int apply_metadata(OutputFile &of);
    int copy_chapters(OutputFile &of);
    int transcode();
    int process_packet(InputFile &in, AVPacket *pkt);
    int end_input(InputFile &in);
    int flush_all();
    int end_shortest_outputs();
    bool need_output() const noexcept;
    double total_seconds() const noexcept;
    double converted_seconds() const noexcept;
    InputFile *next_input() noexcept;

    RunControl control_;
    CommandLine cl_;
    std::vector<std::unique_ptr<InputFile>> inputs_;
    std::vector<std::unique_ptr<FilterGraph>> graphs_;
    std::vector<std::unique_ptr<OutputFile>> outputs_;
    double total_ = 0;
    int error_ = 0; // a failure met where no result could be returned
};

} // namespace qvengine
