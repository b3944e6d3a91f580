// The tools, browsers and editors of the operator interface.
#pragma once
