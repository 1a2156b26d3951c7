// Save states and the debugger engine: the session part of a state taken from an engine, and a
// decoded state made into what the engine loads. Every front end that runs its core through the
// engine (the simulator, scripted sessions, the Python module) saves and loads through these.
#pragma once

#include <memory>

#include "debugger.h"
#include "save_state.h"

// The engine's clocks, what outside changes left waiting, and its stimulus still to come.
state_session state_session_of(const debugger& dbg_i);
// The machine of a decoded state as debugger::load takes it.
std::shared_ptr<dbg_machine> state_machine_of(saved_state&& state_i);
