/*
 * Matches text against POSIX extended regular expressions: a whole text with its groups, or a
 * search line by line. Both matchers compile a pattern at its first use and keep it in a static
 * map of their own; no lock guards these, so calls must not run in several threads at once.
 */
#include "match.h"

#include <regex.h>

#include <map>
#include <memory>

#include "say.h"

namespace trials {

namespace {

struct Free {
	void operator()(regex_t *expression) const
	{
		// regfree releases only what regcomp allocated inside, so the struct needs its own delete.
		regfree(expression);
		delete expression;
	}
};

}  // namespace

bool Matches(const std::string &text, const char *pattern, std::vector<std::string> *groups)
{
	static std::map<std::string, std::unique_ptr<regex_t, Free>> compiled;
	std::unique_ptr<regex_t, Free> &expression = compiled[pattern];
	if (!expression) {
		// Held with the plain deleter until it compiles, as regfree must not be given an
		// expression that failed to.
		auto made = std::make_unique<regex_t>();
		// The parentheses make ^ and $ hold for every alternative of a|b; they are group 1, so the
		// pattern's own groups begin at 2.
		if (regcomp(made.get(), ("^(" + std::string(pattern) + ")$").c_str(), REG_EXTENDED) != 0)
			Fail(std::string("a pattern of this program does not compile: ") + pattern);
		expression.reset(made.release());
	}
	// regexec would stop at the NUL and accept the text by its beginning alone.
	if (text.find('\0') != std::string::npos)
		return false;
	regmatch_t parts[10];
	if (regexec(expression.get(), text.c_str(), 10, parts, 0) != 0)
		return false;
	if (groups) {
		groups->clear();
		for (std::size_t g = 2; g < 10 && g <= expression->re_nsub; g++)
			groups->push_back(parts[g].rm_so < 0 ? std::string()
			                                     : text.substr(static_cast<std::size_t>(parts[g].rm_so),
			                                                   static_cast<std::size_t>(parts[g].rm_eo - parts[g].rm_so)));
	}
	return true;
}

std::string PatternError(const std::string &pattern)
{
	regex_t expression;
	int error = regcomp(&expression, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
	if (error == 0) {
		regfree(&expression);
		return "";
	}
	char text[256];
	regerror(error, &expression, text, sizeof text);
	return text;
}

bool InAnyLine(const std::string &text, const std::string &pattern)
{
	// The pattern of a run is compiled once, for all its trials.
	static std::map<std::string, std::unique_ptr<regex_t, Free>> compiled;
	std::unique_ptr<regex_t, Free> &expression = compiled[pattern];
	if (!expression) {
		auto made = std::make_unique<regex_t>();
		if (regcomp(made.get(), pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
			Fail("the pattern '" + Printable(pattern) + "' does not compile");
		expression.reset(made.release());
	}
	// A final line feed starts no further line, so an empty text has no line and matches nothing,
	// not even ^$.
	for (std::size_t at = 0; at < text.size();) {
		std::size_t end = text.find('\n', at);
		if (end == std::string::npos)
			end = text.size();
		// A NUL byte ends a line for regexec: what follows it is not searched.
		std::string line = text.substr(at, end - at);
		if (regexec(expression.get(), line.c_str(), 0, nullptr, 0) == 0)
			return true;
		at = end + 1;
	}
	return false;
}

}  // namespace trials
