// The desktop application library: start-up, state, command dispatch, errors, events, logging.
#pragma once
