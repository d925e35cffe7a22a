#include "match.h"

#include <regex.h>

#include <map>
#include <memory>

#include "say.h"

namespace trials {

bool Matches(const std::string &text, const char *pattern, std::vector<std::string> *groups)
{
	struct Free {
		void operator()(regex_t *expression) const
		{
			regfree(expression);
			delete expression;
		}
	};
	static std::map<std::string, std::unique_ptr<regex_t, Free>> compiled;
	std::unique_ptr<regex_t, Free> &expression = compiled[pattern];
	if (!expression) {
		auto made = std::make_unique<regex_t>();
		if (regcomp(made.get(), ("^(" + std::string(pattern) + ")$").c_str(), REG_EXTENDED) != 0)
			Fail(std::string("a pattern of this program does not compile: ") + pattern);
		expression.reset(made.release());
	}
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

}  // namespace trials
