// Writes a quote recording: CSV, a header row naming the columns, then one row per quote. A name ending
// in ".gz" gives gzip: the rows are compressed a block of 256 KiB at a time, each block a gzip member
// of its own (one stream to every gzip reader), by threads of the writer (one fewer than the
// processors, at least one, at most eight), so that compressing keeps up as far as the processors go.
// Members reach the file in order. Rows are buffered; Flush writes them to the file (for gzip, every
// block so far compressed and written whole), so that a reader gets every row up to the last flush even
// when the program dies. One thread at a time calls the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ZantuVextSharedRecords.h"

namespace recording {

class CRecordingWriter {
  public:
    CRecordingWriter();
    ~CRecordingWriter();  // closes without reporting
    CRecordingWriter(const CRecordingWriter&) = delete;
    CRecordingWriter& operator=(const CRecordingWriter&) = delete;

    // Creates path (a regular file that exists already is an error: nothing is overwritten; a device
    // or a pipe is opened for writing) and writes the header row to the buffer. False with Error() set.
    // compressThreads: for gzip, the threads that compress (0: one fewer than the processors, at least
    // one, at most eight).
    bool Open(const std::string& path, unsigned compressThreads = 0);
    // One row; the buffer goes to the file once it holds a quarter of a megabyte. False once writing
    // has failed (Error() says why); rows after that are dropped.
    bool Append(int64_t receiveTimeNs, const CZantuVextMarketSnapshot& snapshot);
    bool Flush();
    // Flushes, ends the gzip stream, closes the file. False when anything failed on the way.
    bool Close();

    bool IsOpen() const;
    const std::string& Path() const { return Name; }
    const std::string& Error() const { return Failure; }
    // Bytes that reached the file (compressed bytes for gzip).
    uint64_t BytesWritten() const { return Written; }
    // Rows appended since Open.
    uint64_t Rows() const { return RowCount; }

  private:
    bool WriteOut(bool flush);
    bool WriteMembers(bool all);
    bool WriteAll(const char* data, size_t size);
    bool Fail(const std::string& what);

    struct Deflater;
    std::string Name;
    int Fd = -1;
    std::unique_ptr<Deflater> Gzip;
    std::string Buffer;
    std::string Failure;
    uint64_t Written = 0;
    uint64_t RowCount = 0;
};

// The header row and one row of a recording, with their line end.
std::string HeaderRow();
void AppendRow(std::string& out, int64_t receiveTimeNs, const CZantuVextMarketSnapshot& snapshot);

}  // namespace recording
