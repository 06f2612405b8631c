// libFuzzer entry: arbitrary bytes read as a quote recording (plain or gzip). Whatever the reader
// delivers must write out and read back to the same row: no quote is built from a cell that does not
// stand for it exactly.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/recording/RecordingReader.h"
#include "tools/recording/RecordingWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    recording::CRecordingReader reader;
    if (!reader.OpenMemory("fuzz.csv", data, size)) return 0;
    recording::RecordedQuote row;
    while (reader.Next(row)) {
        std::string text = recording::HeaderRow();
        recording::AppendRow(text, row.ReceiveTimeNs, row.Snapshot);
        recording::CRecordingReader again;
        recording::RecordedQuote back;
        if (!again.OpenMemory("again.csv", reinterpret_cast<const uint8_t*>(text.data()), text.size()) ||
            !again.Next(back) || back.ReceiveTimeNs != row.ReceiveTimeNs ||
            std::memcmp(&back.Snapshot, &row.Snapshot, sizeof row.Snapshot) != 0 || again.Next(back))
            std::abort();
    }
    const recording::ReadTally& tally = reader.Tally();
    if (tally.Corrupt && !tally.Truncated) std::abort();
    return 0;
}
