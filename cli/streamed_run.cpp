#include "streamed_run.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "diagnostics.h"
#include "month_summary.h"
#include "period_calls.h"
#include "row_order.h"
#include "scratch_file.h"
#include "worker_pool.h"
#include "year_spans.h"

namespace ombrisk_cli {

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// A file on a disk, which reads again from where it started; a pipe, a
// terminal or a device may not.
bool IsRegularFile(std::FILE* file) {
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
#else
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// What tells that a file was written to: its size and the time of its
// last write. The second read must see the bytes that the first one did.
struct FileStamp {
    uint64_t size = 0, written = 0, writtenPart = 0;
    bool operator==(const FileStamp& o) const {
        return size == o.size && written == o.written && writtenPart == o.writtenPart;
    }
};

bool StampOf(std::FILE* file, FileStamp& stamp) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    stamp.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    stamp.written = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    stamp.writtenPart = 0;
#else
    struct stat st;
    if (fstat(fileno(file), &st) != 0) {
        return false;
    }
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.written = static_cast<uint64_t>(st.st_mtim.tv_sec);
    stamp.writtenPart = static_cast<uint64_t>(st.st_mtim.tv_nsec);
#endif
    return true;
}

// Reads a source and keeps a copy of every byte in a file, written on a
// thread of its own so that the read does not wait for the disk; a few
// blocks at most wait their turn, in buffers that are used again.
class TeeSource final : public ByteSource {
public:
    TeeSource(ByteSource& from, std::FILE* copy, uint64_t& kept) : from_(from), copy_(copy), kept_(kept) {
        spare_.reserve(kSpares);  // so that the writing thread never allocates
    }
    ~TeeSource() {
        std::string ignored;
        Finish(ignored);
    }

    bool Read(char* into, size_t size, size_t& got, std::string& error) override {
        if (!from_.Read(into, size, got, error)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        kept_ += got;
        std::unique_lock<std::mutex> lock(mutex_);
        if (!writer_.joinable() && !noThread_) {
            try {
                writer_ = std::thread([this] { Write(); });
            } catch (const std::system_error&) {
                noThread_ = true;
            }
        }
        if (noThread_) {
            lock.unlock();
            return Keep(into, got, error);
        }
        changed_.wait(lock, [this] { return queued_ < kMostQueued || !error_.empty(); });
        if (!error_.empty()) {
            error = error_;
            return false;
        }
        std::string block;
        if (!spare_.empty()) {
            block = std::move(spare_.back());
            spare_.pop_back();
        }
        block.assign(into, got);
        queued_ += got;
        queue_.push_back(std::move(block));
        changed_.notify_all();
        return true;
    }

    // Every byte read so far is in the file; false, with `error`, if it
    // could not be kept.
    bool Finish(std::string& error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (writer_.joinable()) {
            writer_.join();
        }
        error = error_;
        return error_.empty();
    }

private:
    static constexpr size_t kMostQueued = size_t{4} << 20;
    static constexpr size_t kSpares = 6;

    bool Keep(const char* bytes, size_t size, std::string& error) {
        if (std::fwrite(bytes, 1, size, copy_) != size) {
            error = std::string("cannot keep its rows in a temporary file: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    void Write() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return done_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            std::string block = std::move(queue_.front());
            queue_.pop_front();
            const bool failed = !error_.empty();
            lock.unlock();
            std::string error;
            const bool kept = failed || Keep(block.data(), block.size(), error);
            lock.lock();
            if (!kept) {
                error_ = error;
            }
            queued_ -= block.size();
            if (spare_.size() < kSpares) {
                spare_.push_back(std::move(block));
            }
            changed_.notify_all();
        }
    }

    ByteSource& from_;
    std::FILE* copy_;
    uint64_t& kept_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;
    size_t queued_ = 0;
    bool done_ = false, noThread_ = false;
    std::string error_;
    std::thread writer_;
};

// One source to its end, then the other.
class ChainSource final : public ByteSource {
public:
    ChainSource(std::unique_ptr<ByteSource> first, std::unique_ptr<ByteSource> second)
        : first_(std::move(first)), second_(std::move(second)) {}

    bool Read(char* into, size_t size, size_t& got, std::string& error) override {
        got = 0;
        if (first_) {
            if (!first_->Read(into, size, got, error)) {
                return false;
            }
            if (got == size) {
                return true;
            }
            first_.reset();
        }
        size_t more = 0;
        const bool ok = second_->Read(into + got, size - got, more, error);
        got += more;
        return ok;
    }

private:
    std::unique_ptr<ByteSource> first_, second_;
};

// The first read: checks that the rows ascend (by instant, as date order
// sorts them) and works out the figures, keeping for each period only what
// its output needs. Each block's rows are gone over on threads of its own
// (Digest), so that the reading thread only hands blocks on; what the
// blocks give is then taken in file order (Use), a period at a time.
class FiguresPass final : public RowSink {
public:
    struct Period {
        double figure;
        uint64_t rows;
    };
    struct PeriodRow {
        double serial, value, figure;
        std::string date;
    };
    struct TableRow {
        double serial = 0.0, value = 0.0, monthly = kNoFigure, yearly = kNoFigure;
    };

    explicit FiguresPass(const StreamedJob& job)
        : job_(job),
          calls_(job.choice, [this](const KeyRun& p, double f) { Ends(p, f); }),
          yearly_(FigureChoice{true, job.choice.scaled, job.choice.reference}, [this](const KeyRun& p, double f) {
              if (!SameBits(f, kNoFigure)) {
                  Record(p.lastRow, p.lastDate, p.lastValue).yearly = f;
              }
          }) {}

    bool Take(Series& rows, size_t) override {
        if (stopped_) {
            return false;
        }
        const uint64_t first = rows_;
        rows_ += rows.size();
        if (first == 0 && !pool_) {
            // The first block here: a small input needs no thread.
            Digested d = Digest(rows, first);
            stopped_ = !Use(d);
            return !stopped_;
        }
        if (!pool_) {
            pool_.emplace(2);
        }
        auto block = std::make_shared<Series>(std::move(rows));
        pending_.push_back(pool_->Submit([this, block, first] { return Digest(*block, first); }));
        while (pending_.size() > 4 * size_t{pool_->Width()}) {
            if (!Next()) {
                return false;
            }
        }
        return true;
    }

    // The blocks still under way, once the read is over: false when one of
    // them ends the streaming (NotAscending, or Error).
    bool Drain() {
        while (!pending_.empty()) {
            if (!Next()) {
                return false;
            }
        }
        return !stopped_;
    }

    // After Drain, with every row in.
    void Finish() {
        calls_.Finish();
        yearly_.Finish();
    }

    bool NotAscending() const { return notAscending_; }
    // The notes on month periods that span years, once every row is in.
    std::string SpanNotes() { return spans_.Notes(); }
    const std::string& Error() const { return error_; }
    uint64_t Rows() const { return rows_; }
    const std::vector<Period>& Periods() const { return periods_; }
    const std::vector<PeriodRow>& PeriodRows() const { return periodRows_; }
    const std::map<uint64_t, TableRow>& TableRows() const { return tableRows_; }

private:
    // What a block gives: its first and last instants and whether it
    // ascends within itself, its runs of period keys, and what the output
    // needs of them.
    struct Digested {
        size_t size = 0;
        bool ascending = true;
        double firstSerial = 0.0, lastSerial = 0.0;
        uint32_t firstTie = 0, lastTie = 0;
        std::vector<KeyRun> runs;           // by the figures' key (months for the table)
        std::vector<KeyRun> yearRuns;       // the table's
        std::vector<std::string> endTexts;  // --periods: each run's last date text
        std::string error;
    };

    static bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    // On a pool thread: reads only the block and the job.
    Digested Digest(Series& rows, uint64_t first) const {
        Digested d;
        d.size = rows.size();
        if (d.size == 0) {
            return d;
        }
        const RowInstants r = rows.Instants();
        d.firstSerial = r.serials[0];
        d.firstTie = r.TieOf(0);
        d.lastSerial = r.serials[d.size - 1];
        d.lastTie = r.TieOf(d.size - 1);
        for (size_t i = 1; i < d.size; ++i) {
            if (r.Before(i, i - 1)) {
                d.ascending = false;
                return d;
            }
        }
        const bool table = job_.form == OutputForm::Table;
        if (table && !CheckTableDates(rows, false, job_.inputName, d.error)) {
            return d;
        }
        const bool byYear = job_.choice.byYear && !table;
        AppendKeyRuns(rows.dates.data(), rows.values.data(), d.size, first, byYear ? nullptr : &d.runs,
                      byYear  ? &d.runs
                      : table ? &d.yearRuns
                              : nullptr);
        if (job_.form == OutputForm::Periods) {
            for (const KeyRun& run : d.runs) {
                const auto entry = static_cast<size_t>(run.lastRow - first);
                d.endTexts.emplace_back(rows.MonthEndText(entry, run.lastDate));
            }
        }
        return d;
    }

    bool Next() {
        Digested d = pending_.front().get();
        pending_.pop_front();
        if (!stopped_ && !Use(d)) {
            stopped_ = true;
        }
        return !stopped_;
    }

    bool Use(Digested& d) {
        if (d.size == 0) {
            return true;
        }
        const double s = d.firstSerial;
        if (!d.ascending || (any_ && (s < last_ || (s == last_ && TieBefore(s, d.firstTie, lastTie_))))) {
            notAscending_ = true;
            return false;
        }
        any_ = true;
        last_ = d.lastSerial;
        lastTie_ = d.lastTie;
        if (!d.error.empty()) {
            error_ = std::move(d.error);
            return false;
        }
        for (size_t k = 0; k < d.endTexts.size(); ++k) {
            endTexts_.emplace_back(d.runs[k].lastRow, std::move(d.endTexts[k]));
        }
        for (const KeyRun& run : d.runs) {
            if (monthWalk_) {
                // Within a run of one month the years only grow: its first
                // and last rows tell the walk all that its rows would.
                spans_.Add(run.firstDate);
                spans_.Add(run.lastDate);
            }
            calls_.Add(run);
        }
        for (const KeyRun& run : d.yearRuns) {
            yearly_.Add(run);
        }
        return true;
    }

    TableRow& Record(uint64_t row, double serial, double value) {
        TableRow& r = tableRows_[row];
        r.serial = serial;
        r.value = value;
        return r;
    }

    void Ends(const KeyRun& p, double f) {
        switch (job_.form) {
            case OutputForm::Rows:
            case OutputForm::EndOnly:
                periods_.push_back({f, p.Rows()});
                break;
            case OutputForm::Periods:
                while (endTexts_.front().first != p.lastRow) {
                    endTexts_.pop_front();
                }
                periodRows_.push_back({p.lastDate, p.lastValue, f, std::move(endTexts_.front().second)});
                endTexts_.pop_front();
                break;
            case OutputForm::Table:
                // The table needs each month period's first and last rows.
                Record(p.firstRow, p.firstDate, p.firstValue);
                Record(p.lastRow, p.lastDate, p.lastValue).monthly = f;
                break;
        }
    }

    const StreamedJob& job_;
    std::optional<WorkerPool> pool_;  // none until a second block comes
    std::deque<std::future<Digested>> pending_;
    PeriodFigures calls_, yearly_;
    const bool monthWalk_ = !job_.choice.byYear || job_.form == OutputForm::Table;
    YearSpans spans_;
    bool any_ = false, stopped_ = false, notAscending_ = false;
    double last_ = 0.0;
    uint32_t lastTie_ = 0;
    uint64_t rows_ = 0;
    std::string error_;
    std::vector<Period> periods_;
    std::deque<std::pair<uint64_t, std::string>> endTexts_;  // of runs not yet delivered
    std::vector<PeriodRow> periodRows_;
    std::map<uint64_t, TableRow> tableRows_;
};

// The second read: every row with its period's figure, each block handed
// to the writer as it comes.
class RowsPass final : public RowSink {
public:
    RowsPass(const std::vector<FiguresPass::Period>& periods, bool endOnly, OutputStyle style, OutputTarget& target,
             const Series& header)
        : periods_(periods), endOnly_(endOnly), writer_(style, target) {
        writer_.AddHeading(header);
    }

    bool Take(Series& rows, size_t) override {
        auto figures = std::make_shared<std::vector<double>>(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            if (left_ == 0) {
                if (next_ == periods_.size()) {
                    changed_ = true;
                    return false;
                }
                left_ = periods_[next_++].rows;
            }
            const double f = periods_[next_ - 1].figure;
            (*figures)[i] = !endOnly_ || left_ == 1 ? f : kNoFigure;
            --left_;
        }
        auto block = std::make_shared<Series>();
        block->values = std::move(rows.values);
        block->dateText = std::move(rows.dateText);
        block->dateLengths = std::move(rows.dateLengths);
        if (!writer_.Add(std::move(block), std::move(figures))) {
            failed_ = true;
            return false;
        }
        return true;
    }

    bool Finish() { return writer_.Finish(); }
    bool Changed() const { return changed_ || left_ != 0 || next_ != periods_.size(); }
    bool Failed() const { return failed_; }

private:
    const std::vector<FiguresPass::Period>& periods_;
    bool endOnly_;
    RowWriter writer_;
    size_t next_ = 0;
    uint64_t left_ = 0;
    bool changed_ = false, failed_ = false;
};

// A read of rows out of order for --periods or --table: each block's
// calendar months worked out on threads of their own, then taken in file
// order; the table's date check too, whose first failure in file order is
// the one told (after the read's own messages, as for a read in memory).
class MonthsPass final : public RowSink {
public:
    explicit MonthsPass(const StreamedJob& job) : job_(job) {}

    bool Take(Series& rows, size_t) override {
        const uint64_t first = rows_;
        rows_ += rows.size();
        if (rows_ > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            tooMany_ = true;  // more rows than the library takes: the read in memory says so
            return false;
        }
        if (!pool_) {
            // A block takes less to sum up than to parse: a quarter of the
            // reading's threads, and few blocks waiting, keep up with it.
            pool_.emplace(std::max(2u, WideReading().threads / 4));
        }
        auto block = std::make_shared<Series>(std::move(rows));
        pending_.push_back(pool_->Submit([this, block, first] {
            Digested d;
            d.months = MonthSummary::Digest(*block, first, job_.form == OutputForm::Periods);
            if (job_.form == OutputForm::Table) {
                CheckTableDates(*block, false, job_.inputName, d.error);
            }
            return d;
        }));
        while (pending_.size() > 2 * size_t{pool_->Width()}) {
            Next();
        }
        return true;
    }

    // The blocks still under way, once the read is over.
    void Drain() {
        while (!pending_.empty()) {
            Next();
        }
    }

    // Whether the months give the same as the rows in memory would.
    bool Usable() const { return !tooMany_ && summary_.InCalendar(); }
    const std::string& Error() const { return error_; }
    MonthSummary& Summary() { return summary_; }

private:
    struct Digested {
        MonthSummary::Block months;
        std::string error;
    };

    void Next() {
        Digested d = pending_.front().get();
        pending_.pop_front();
        if (error_.empty()) {
            error_ = std::move(d.error);
        }
        summary_.Add(d.months);
    }

    const StreamedJob& job_;
    std::optional<WorkerPool> pool_;
    std::deque<std::future<Digested>> pending_;
    MonthSummary summary_;
    uint64_t rows_ = 0;
    bool tooMany_ = false;
    std::string error_;
};

// Prints what a finished read said; false, with the exit status set, where
// the read failed.
bool Reported(ReadStatus status, const std::string& messages, int& exitCode) {
    if (!messages.empty()) {
        WriteError(messages);
    }
    if (status != ReadStatus::Ok) {
        exitCode = status == ReadStatus::Usage ? kUsage : kFailed;
        return false;
    }
    return true;
}

}  // namespace

// The second read keeps each row's date text and a block's rows wait for
// their turn to be written: smaller blocks on fewer threads keep that small.
static ReadTuning SecondReading() {
    ReadTuning tuning;
    tuning.block = size_t{1} << 18;
    tuning.threads = std::max(DefaultThreads(), std::min(12u, std::thread::hardware_concurrency()));
    return tuning;
}

ReadTuning WideReading() {
    ReadTuning tuning;
    tuning.threads = std::max(DefaultThreads(), std::min(16u, std::thread::hardware_concurrency()));
    return tuning;
}

StreamedRun::~StreamedRun() {
    again_.reset();
    if (spill_ != nullptr) {
        std::fclose(spill_);
    }
}

bool StreamedRun::Rewind() {
    if (Restart()) {
        return true;
    }
    Say("cannot read " + job_.inputName + " again from its start: " + std::strerror(errno));
    return false;
}

bool StreamedRun::Restart() {
    if (seekable_) {
        if (std::fsetpos(job_.input, &start_) != 0) {
            return false;
        }
        again_ = std::make_unique<FileSource>(job_.input, job_.inputName);
        return true;
    }
    if (spill_ == nullptr) {
        return false;
    }
    // The rest of the pipe into the file too: the whole input then has a
    // size, for which a read in memory makes room at once.
    std::vector<char> buffer(size_t{1} << 20);
    while (true) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), job_.input);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, spill_) != got) {
            return false;
        }
        spilled_ += got;
        if (got < buffer.size()) {
            break;
        }
    }
    if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0) {
        return false;
    }
    if (std::ferror(job_.input)) {
        // The pipe's failure comes up again where the read gets to it.
        again_ = std::make_unique<ChainSource>(std::make_unique<FileSource>(spill_, job_.inputName),
                                               std::make_unique<FileSource>(job_.input, job_.inputName));
        return true;
    }
    again_ = std::make_unique<FileSource>(spill_, job_.inputName);
    return true;
}

ByteSource& StreamedRun::Fallback() { return *again_; }

Streamed StreamedRun::ReadMonths(int& exitCode) {
    ReadOptions read = job_.read;
    // Every row's text: a block's are copied at once, which costs less than
    // finding each month's last as the rows are parsed.
    read.texts = job_.form == OutputForm::Periods ? DateTexts::All : DateTexts::None;
    std::string messages;
    MonthsPass months(job_);
    const uint64_t sizeHint = seekable_ ? job_.sizeHint : spilled_;
    const ReadStatus status =
        ReadSeries(*again_, sizeHint, job_.inputName, read, WideReading(), months_, messages, &months);
    months.Drain();
    if (status == ReadStatus::Stopped || !months.Usable()) {
        if (!Rewind()) {
            return Streamed::Done;
        }
        return Streamed::NotAscending;
    }
    if (!Reported(status, messages, exitCode)) {
        return Streamed::Done;
    }
    if (!months.Error().empty()) {
        WriteError(months.Error() + "\n");
        return Streamed::Done;
    }
    if (!months.Summary().InDateOrder(months_)) {
        if (!Rewind()) {
            return Streamed::Done;
        }
        return Streamed::NotAscending;
    }
    return Streamed::Months;
}

Streamed StreamedRun::Run(OutputTarget& target, int& exitCode) {
    exitCode = kFailed;
    seekable_ =
        IsRegularFile(job_.input) && std::fgetpos(job_.input, &start_) == 0 && std::fseek(job_.input, 0, SEEK_CUR) == 0;
    FileStamp before;
    seekable_ = seekable_ && StampOf(job_.input, before);
    FileSource file(job_.input, job_.inputName);
    std::unique_ptr<TeeSource> tee;
    if (!seekable_) {
        // Where no temporary file can be made, the input is read whole.
        spill_ = ScratchFile();
        if (spill_ == nullptr) {
            again_ = std::make_unique<FileSource>(job_.input, job_.inputName);
            return Streamed::NotAscending;
        }
        tee = std::make_unique<TeeSource>(file, spill_, spilled_);
    }
    ByteSource& source = tee ? static_cast<ByteSource&>(*tee) : file;

    // Rows of a file: the output's temporary file is made now, and takes
    // room for about the input's size while the figures are worked out.
    const bool rowsOut = job_.form == OutputForm::Rows || job_.form == OutputForm::EndOnly;
    if (rowsOut && seekable_ && job_.sizeHint > 0 && target.OpenEarly()) {
        target.Reserve(job_.sizeHint);
    }

    ReadOptions read = job_.read;
    read.texts = job_.form == OutputForm::Periods ? DateTexts::MonthEnds : DateTexts::None;
    Series header;
    std::string messages;
    FiguresPass figures(job_);
    const ReadStatus status =
        ReadSeries(source, job_.sizeHint, job_.inputName, read, WideReading(), header, messages, &figures);
    // A pipe's bytes are all in the file before it is read again, or the
    // input counts as one that cannot be read (which the read may have
    // said already).
    std::string spillError;
    if (tee && !tee->Finish(spillError)) {
        if (status == ReadStatus::Failed) {
            WriteError(messages);
        } else {
            Say("cannot read " + job_.inputName + ": " + spillError);
        }
        return Streamed::Done;
    }
    // A block that ends the streaming ends the read there: what was read
    // after it does not count (nor do its messages).
    if (!figures.Drain()) {
        if (figures.NotAscending()) {
            if (!Rewind()) {
                return Streamed::Done;
            }
            if (job_.form == OutputForm::Periods || job_.form == OutputForm::Table) {
                return ReadMonths(exitCode);
            }
            return Streamed::NotAscending;
        }
        WriteError(figures.Error() + "\n");
        return Streamed::Done;
    }
    if (!Reported(status, messages, exitCode)) {
        return Streamed::Done;
    }
    figures.Finish();
    if (const std::string notes = figures.SpanNotes(); !notes.empty()) {
        WriteError(notes);
    }

    // Everything is read and checked: only now is the output opened.
    if (!target.Open()) {
        Say(target.Error());
        return Streamed::Done;
    }
    const OutputStyle style = StyleOf(header, job_.digits, job_.plainCsv);
    bool written = true;
    if (job_.form == OutputForm::Periods || job_.form == OutputForm::Table) {
        Output out(target);
        if (job_.form == OutputForm::Periods) {
            WritePeriodsHeading(header, style, out);
            for (const auto& row : figures.PeriodRows()) {
                WritePeriodRow(row.serial, row.date, row.value, row.figure, job_.choice.byYear, style, out);
            }
        } else {
            // The table from each month period's first and last rows and
            // each year's last: what it reads of a series.
            Series ends = header;
            std::vector<double> monthly, yearly;
            for (const auto& [row, r] : figures.TableRows()) {
                ends.dates.push_back(r.serial);
                ends.values.push_back(r.value);
                monthly.push_back(r.monthly);
                yearly.push_back(r.yearly);
            }
            WriteTable(ends, monthly, yearly, style, job_.colour && target.IsTerminal(), out);
        }
        written = out.Flush();
    } else {
        if (!Rewind()) {
            return Streamed::Done;
        }
        read.texts = DateTexts::All;
        read.readDates = false;
        // The heading goes out on the writing thread too: the first write
        // may wait for the room still being taken.
        RowsPass rows(figures.Periods(), job_.form == OutputForm::EndOnly, style, target, header);
        messages.clear();
        Series ignored;
        const ReadStatus again =
            ReadSeries(*again_, job_.sizeHint, job_.inputName, read, SecondReading(), ignored, messages, &rows);
        FileStamp after;
        const bool same = !seekable_ || (StampOf(job_.input, after) && after == before);
        if (rows.Failed()) {
            written = false;
        } else if (again != ReadStatus::Ok || rows.Changed() || !same) {
            Say(job_.inputName + " changed while it was read; " +
                (target.InPlace() ? "the rows written before it was seen are not to be used" : "nothing was written"));
            return Streamed::Done;
        } else {
            written = rows.Finish();
        }
    }
    if (!written || !target.Commit()) {
        Say(target.Error());
        return Streamed::Done;
    }
    exitCode = 0;
    return Streamed::Done;
}

}  // namespace ombrisk_cli
