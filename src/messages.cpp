#include "messages.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "injector.h"

namespace noisyline {
namespace {

// Writes text[0 .. size) under the stall rule, and keeps account of lost
// lines and of whether the stream now stands in the middle of a line.
// Returns 0 or the errno of the failure; *written is what went out.
int Put(Diagnostics *d, const char *text, std::size_t size, std::size_t *written)
{
	int failure = WriteAll(d->calls, d->fd, text, size, d->stalled ? 0 : diagnosticsStallMs, written);
	if (*written > 0)
		d->midLine = text[*written - 1] != '\n';
	d->lost = d->lost || failure != 0;
	// The room left is less than what did not fit: only the reader can make
	// more than that go through.
	if (failure == ETIMEDOUT)
		d->stalled = size - *written;
	else
		d->stalled -= *written < d->stalled ? *written : d->stalled;
	return failure;
}

// A line being put together.  One that outgrows the buffer (a program name
// of thousands of bytes) goes out in several writes rather than cut short.
// Once a piece of a line is lost, the rest of it is not written: the line
// arrives whole, cut short, or not at all, never with a hole in it.
struct Line {
	Diagnostics *diagnostics;
	std::size_t size;
	bool failed;
	char text[lineBufferSize];
};

void Write(Line *line)
{
	std::size_t size = line->size;
	line->size = 0;
	if (size == 0 || line->failed)
		return;
	std::size_t written;
	line->failed = Put(line->diagnostics, line->text, size, &written) != 0;
}

void Append(Line *line, const char *text, std::size_t size)
{
	while (size > 0) {
		if (line->size == sizeof line->text)
			Write(line);
		std::size_t room = sizeof line->text - line->size;
		std::size_t n = size < room ? size : room;
		std::memcpy(line->text + line->size, text, n);
		line->size += n;
		text += n;
		size -= n;
	}
}

// A line of its own: what is gathered goes first, and after a line that
// was cut short this one starts with the line end that it lacked.
void Begin(Line *line, Diagnostics *d)
{
	SayGathered(d);
	line->diagnostics = d;
	line->size = 0;
	line->failed = false;
	if (d->midLine)
		Append(line, "\n", 1);
}

void AppendInt(Line *line, int value)
{
	char digits[12];
	char *end = digits + sizeof digits, *p = end;
	unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
	do
		*--p = static_cast<char>('0' + magnitude % 10);
	while (magnitude /= 10);
	if (value < 0)
		*--p = '-';
	Append(line, p, static_cast<std::size_t>(end - p));
}

// printf's %s, %d and %f, and nothing else, without stdio's stream.
void Format(Line *line, const char *format, va_list arguments)
{
	for (const char *p = format; *p;) {
		const char *percent = std::strchr(p, '%');
		std::size_t literal = percent ? static_cast<std::size_t>(percent - p) : std::strlen(p);
		Append(line, p, literal);
		p += literal;
		if (!percent)
			break;
		switch (percent[1]) {
		case 's': {
			const char *text = va_arg(arguments, const char *);
			Append(line, text, std::strlen(text));
			break;
		}
		case 'd':
			AppendInt(line, va_arg(arguments, int));
			break;
		case 'f': {
			char number[64];  // the largest float takes 47
			int size = std::snprintf(number, sizeof number, "%f", va_arg(arguments, double));
			Append(line, number, static_cast<std::size_t>(size));
			break;
		}
		}
		p += 2;
	}
}

[[gnu::format(printf, 2, 3)]] void Say(Diagnostics *d, const char *format, ...)
{
	Line line;
	Begin(&line, d);
	va_list arguments;
	va_start(arguments, format);
	Format(&line, format, arguments);
	va_end(arguments);
	Write(&line);
}

constexpr const char reportFormat[] = "%s: %d out of %d bits changed\n";

// The number of decimal digits of value.
int DigitCount(unsigned value)
{
	int count = 1;
	for (; value >= 10000; value /= 10000)
		count += 4;
	return count + (value >= 10) + (value >= 100) + (value >= 1000);
}

// "00" to "99".
constexpr auto digitPairs = [] {
	std::array<char, 200> pairs{};
	for (int i = 0; i < 100; i++) {
		pairs[2 * i] = static_cast<char>('0' + i / 10);
		pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
	}
	return pairs;
}();

// Writes the count digits of value at to, two at a time.
void PutDigits(char *to, unsigned value, int count)
{
	for (; value >= 100; value /= 100) {
		count -= 2;
		std::memcpy(to + count, digitPairs.data() + 2 * (value % 100), 2);
	}
	if (value >= 10)
		std::memcpy(to + count - 2, digitPairs.data() + 2 * value, 2);
	else
		to[count - 1] = static_cast<char>('0' + value);
}

}  // namespace

Diagnostics DiagnosticsOn(int fd, const char *name, const SystemCalls *calls)
{
	Diagnostics d = {};
	d.fd = fd;
	d.name = name;
	d.nameSize = std::strlen(name);
	d.calls = calls;
	// A report is the name and at most 36 bytes more; one that could not
	// share the batch with others goes on its own.
	d.gathers = d.nameSize + 64 <= sizeof d.batch / 2;
	return d;
}

void SayGathered(Diagnostics *d)
{
	std::size_t size = d->gathered;
	if (size == 0)
		return;
	d->gathered = 0;
	std::size_t start = d->midLine ? 0 : 1;  // batch[0] holds the line end the last line lacked
	d->batch[0] = '\n';
	const char *text = d->batch + start;
	size += 1 - start;
	std::size_t written;
	if (Put(d, text, size, &written) == 0)
		return;

	// The line that the write failed in is lost, cut short or absent; each
	// line after it is written as a line of its own.
	std::size_t from = written > 1 - start ? written : 1 - start;
	const char *next = static_cast<const char *>(std::memchr(text + from, '\n', size - from)) + 1;
	for (const char *end = text + size; next < end;) {
		const char *lineEnd = static_cast<const char *>(std::memchr(next, '\n', end - next)) + 1;
		Line line;
		Begin(&line, d);
		Append(&line, next, static_cast<std::size_t>(lineEnd - next));
		Write(&line);
		next = lineEnd;
	}
}

void SayUsage(Diagnostics *d)
{
	Say(d, "Usage: %s [-p bit_error_rate] \n", d->name);
}

void SayRate(Diagnostics *d, float bitErrorRate)
{
	Say(d, "%s: Using bit error rate of  %f\n", d->name, static_cast<double>(bitErrorRate));
}

void SayInvalidRate(Diagnostics *d, const char *text)
{
	Say(d, "%s: invalid bit error rate '%s': the rate must be a finite number\n", d->name, text);
}

void SayInvalidSeed(Diagnostics *d, const char *text)
{
	Say(d, "%s: invalid NOISYLINE_SEED '%s': the seed must be a whole number\n", d->name, text);
}

void SayUnknownPath(Diagnostics *d, const char *text)
{
	char names[128] = "";
	for (Path path = 0; path < pathCount; path++) {
		if (path > 0)
			std::strncat(names, ", ", sizeof names - std::strlen(names) - 1);
		std::strncat(names, PathName(path), sizeof names - std::strlen(names) - 1);
	}
	Say(d, "%s: invalid NOISYLINE_KERNEL '%s': the paths of this build are %s\n", d->name, text, names);
}

void SayPathUnavailable(Diagnostics *d, const char *text)
{
	Say(d, "%s: invalid NOISYLINE_KERNEL '%s': this CPU cannot run that path\n", d->name, text);
}

void SayInputIsOutput(Diagnostics *d)
{
	Say(d, "%s: input file is output file\n", d->name);
}

// A report is written for every block, so it is put together here without
// the formatter: the name, the two counts and the words between, each
// copied in one piece; the bytes are those of reportFormat.
void SayReport(Diagnostics *d, int bitsChanged, int bits)
{
	if (!d->gathers || bitsChanged < 0 || bits < 0) {
		Say(d, reportFormat, d->name, bitsChanged, bits);
		return;
	}
	constexpr char outOf[] = " out of ", tail[] = " bits changed\n";
	int changedSize = DigitCount(static_cast<unsigned>(bitsChanged));
	int bitsSize = DigitCount(static_cast<unsigned>(bits));
	std::size_t size = d->nameSize + 2 + static_cast<std::size_t>(changedSize + bitsSize) + sizeof outOf - 1 + sizeof tail - 1;
	if (1 + d->gathered + size > sizeof d->batch)
		SayGathered(d);
	char *at = d->batch + 1 + d->gathered;
	std::memcpy(at, d->name, d->nameSize);
	at += d->nameSize;
	std::memcpy(at, ": ", 2);
	PutDigits(at + 2, static_cast<unsigned>(bitsChanged), changedSize);
	at += 2 + changedSize;
	std::memcpy(at, outOf, sizeof outOf - 1);
	at += sizeof outOf - 1;
	PutDigits(at, static_cast<unsigned>(bits), bitsSize);
	std::memcpy(at + bitsSize, tail, sizeof tail - 1);
	d->gathered += size;
}

void SayShortWrite(Diagnostics *d, int bytesSent, int bytesRead)
{
	Say(d, "%s: warning, fwrite only sent %d of %d bytes\n", d->name, bytesSent, bytesRead);
}

void SayReadFailure(Diagnostics *d, int errnum)
{
	Say(d, "%s: error reading standard input: %s\n", d->name, std::strerror(errnum));
}

void SayWriteFailure(Diagnostics *d, int errnum)
{
	Say(d, "%s: error writing standard output: %s\n", d->name, std::strerror(errnum));
}

}  // namespace noisyline
