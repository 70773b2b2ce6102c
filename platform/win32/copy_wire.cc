/*
 * Turns jobs and results into bytes appended to a string, and takes them back out of a stream that
 * may be cut anywhere. A message is a kind byte and then its fields, with no overall length, so
 * writer and reader must handle the same fields in the same order. Both readers hand Take a
 * lambda, which it runs on a fresh Cursor for each message to tell an unfinished one from a
 * refused one.
 */
#include "platform/win32/copy_wire.h"

namespace {

// Sent as a message's first byte, so both ends of the pipe must agree on these values.
enum Kind : unsigned char { kJob = 1, kRelease = 2, kResult = 3 };

template <typename T>
void Put(T value, std::string* out) {
  // Lowest byte first, whatever the machine's own order: 0x1234abcd in four bytes goes out as cd
  // ab 34 12. A negative time keeps its bits through the unsigned cast.
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out->push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
  }
}

// The length counts UTF-16 units, not bytes: a path of 3 units takes 4 + 6 bytes.
void PutText(std::wstring_view text, std::string* out) {
  Put(static_cast<std::uint32_t>(text.size()), out);
  for (const wchar_t c : text) Put(static_cast<std::uint16_t>(c), out);
}

void PutText(std::string_view text, std::string* out) {
  Put(static_cast<std::uint32_t>(text.size()), out);
  out->append(text);
}

// Reads fields from the front of a message; |ok| turns false, for good, once
// a field is missing or out of bounds.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  T Get() {
    if (!Have(sizeof(T))) return T{};
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i]))
               << (8 * i);
    }
    at_ += sizeof(T);
    return static_cast<T>(value);
  }
  std::wstring GetWide() {
    const auto n = Get<std::uint32_t>();
    // Judged before the text itself is asked for, so that an excessive length is refused at once
    // instead of awaiting more bytes.
    if (n > kWireMaxPath) bounded_ = false;
    if (!Have(std::size_t{n} * 2)) return {};
    std::wstring text(n, L'\0');
    for (auto& c : text) c = static_cast<wchar_t>(Get<std::uint16_t>());
    return text;
  }
  std::string GetNarrow() {
    const auto n = Get<std::uint32_t>();
    if (n > kWireMaxText) bounded_ = false;
    if (!Have(n)) return {};
    std::string text(bytes_.substr(at_, n));
    at_ += n;
    return text;
  }
  // Whether every field so far was whole.
  bool whole() const { return whole_ && bounded_; }
  // Whether a field broke its bounds: more bytes cannot mend the message.
  bool broken() const { return !bounded_; }
  std::size_t at() const { return at_; }

 private:
  bool Have(std::size_t n) {
    // |at_| moves only past bytes found here, so the subtraction cannot wrap. After one failure
    // each later Get returns zero and moves nothing, which lets the readers run through their
    // fields without checking each.
    if (!whole() || bytes_.size() - at_ < n) {
      whole_ = false;
      return false;
    }
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool whole_ = true;
  bool bounded_ = true;
};

// Takes messages while they are whole; |read| reads one from the cursor and
// returns false for a kind it does not know.
template <typename Message, typename Read>
bool Take(std::string_view bytes, std::vector<Message>* out, std::size_t* used,
          Read read) {
  *used = 0;
  while (*used < bytes.size()) {
    Cursor cursor(bytes.substr(*used));
    Message message;
    // A broken bound also leaves the cursor not whole, so it is tested first; otherwise the
    // message would wait for more. Messages taken before a refused one stay in |out| and are
    // counted in |used|.
    if (!read(cursor, &message) || cursor.broken()) return false;
    // The half-filled message is dropped and its bytes stay uncounted, to be passed again from
    // |used| with what follows.
    if (!cursor.whole()) break;
    out->push_back(std::move(message));
    *used += cursor.at();
  }
  return true;
}

}  // namespace

void AppendJob(const HelperJob& job, std::string* out) {
  // A release takes 9 bytes, the kind and the handle; the other fields are not sent.
  if (job.release) {
    Put(static_cast<unsigned char>(kRelease), out);
    Put(job.folder, out);
    return;
  }
  Put(static_cast<unsigned char>(kJob), out);
  Put(job.id, out);
  Put(job.folder, out);
  Put(job.attributes, out);
  Put(job.created, out);
  Put(job.accessed, out);
  Put(job.written, out);
  PutText(std::wstring_view(job.from), out);
  PutText(std::wstring_view(job.to), out);
}

void AppendResult(const HelperResult& result, std::string* out) {
  Put(static_cast<unsigned char>(kResult), out);
  Put(result.id, out);
  Put(static_cast<unsigned char>(result.ok), out);
  Put(static_cast<unsigned char>(result.replaced), out);
  Put(result.size, out);
  PutText(std::string_view(result.sha256), out);
  PutText(std::string_view(result.err), out);
}

bool TakeJobs(std::string_view bytes, std::vector<HelperJob>* out, std::size_t* used) {
  return Take(bytes, out, used, [](Cursor& in, HelperJob* job) {
    const auto kind = in.Get<unsigned char>();
    if (!in.whole()) return true;
    if (kind == kRelease) {
      job->release = true;
      job->folder = in.Get<std::uint64_t>();
      return true;
    }
    if (kind != kJob) return false;
    job->id = in.Get<std::uint32_t>();
    job->folder = in.Get<std::uint64_t>();
    job->attributes = in.Get<std::uint32_t>();
    job->created = in.Get<std::int64_t>();
    job->accessed = in.Get<std::int64_t>();
    job->written = in.Get<std::int64_t>();
    job->from = in.GetWide();
    job->to = in.GetWide();
    return true;
  });
}

bool TakeResults(std::string_view bytes, std::vector<HelperResult>* out,
                 std::size_t* used) {
  return Take(bytes, out, used, [](Cursor& in, HelperResult* result) {
    const auto kind = in.Get<unsigned char>();
    if (!in.whole()) return true;
    if (kind != kResult) return false;
    result->id = in.Get<std::uint32_t>();
    const auto ok = in.Get<unsigned char>();
    const auto replaced = in.Get<unsigned char>();
    // Without this a flag of 2 would pass as false.
    if (in.whole() && (ok > 1 || replaced > 1)) return false;
    result->ok = ok == 1;
    result->replaced = replaced == 1;
    result->size = in.Get<std::uint64_t>();
    result->sha256 = in.GetNarrow();
    result->err = in.GetNarrow();
    return true;
  });
}
