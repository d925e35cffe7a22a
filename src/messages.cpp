#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace noisyline {
namespace {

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
	Diagnostics *d = line->diagnostics;
	std::size_t size = line->size;
	line->size = 0;
	if (size == 0 || line->failed)
		return;
	std::size_t written;
	int failure = WriteAll(d->calls, d->fd, line->text, size, d->stalled ? 0 : diagnosticsStallMs,
	                       &written);
	line->failed = failure != 0;
	d->lost = d->lost || failure != 0;
	d->stalled = failure == ETIMEDOUT || (d->stalled && failure != 0);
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
[[gnu::format(printf, 2, 3)]] void Say(Diagnostics *diagnostics, const char *format, ...)
{
	Line line;
	line.diagnostics = diagnostics;
	line.size = 0;
	line.failed = false;
	va_list arguments;
	va_start(arguments, format);
	for (const char *p = format; *p;) {
		const char *percent = std::strchr(p, '%');
		std::size_t literal = percent ? static_cast<std::size_t>(percent - p) : std::strlen(p);
		Append(&line, p, literal);
		p += literal;
		if (!percent)
			break;
		switch (percent[1]) {
		case 's': {
			const char *text = va_arg(arguments, const char *);
			Append(&line, text, std::strlen(text));
			break;
		}
		case 'd':
			AppendInt(&line, va_arg(arguments, int));
			break;
		case 'f': {
			char number[64];  // the largest float takes 47
			int size = std::snprintf(number, sizeof number, "%f", va_arg(arguments, double));
			Append(&line, number, static_cast<std::size_t>(size));
			break;
		}
		}
		p += 2;
	}
	va_end(arguments);
	Write(&line);
}

}  // namespace

Diagnostics DiagnosticsOn(int fd, const char *name, const SystemCalls *calls)
{
	return {fd, name, calls, false, false};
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

void SayReport(Diagnostics *d, int bitsChanged, int bits)
{
	Say(d, "%s: %d out of %d bits changed\n", d->name, bitsChanged, bits);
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
