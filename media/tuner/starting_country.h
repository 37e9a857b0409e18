#pragma once
// The country code a TV tuner made from now on assumes until its country is set: 0 (no country,
// the default plans) unless the front end proposes one (the window: its country box's code;
// vizora-record: the Czech Republic's). Kept apart from any one kind of tuner.

namespace media {

void setStartingCountryCode(long code);
long startingCountryCode();

}  // namespace media
