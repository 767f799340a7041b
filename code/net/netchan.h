// The network channel's start-up and the delta-coding report command.
#pragma once

void Netchan_Init(int port);
void MSG_ReportChangeVectors_f(void);
