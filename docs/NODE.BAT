@ECHO OFF
REM NODE.BAT - sample batch file for a featured door, with Quillmark
REM giving the caller back the minutes spent in the door. One file for
REM every node: the node number is its first parameter (NODE.BAT 3 for
REM node 3), and must be the node number of that node's CONFIG.SL2.
REM Have the BBS run this file in place of the door itself, and change
REM the drives, directories and FEATURED.EXE to suit your system.
REM QUILMARK.COM is in C:\SLBBS, which is on the PATH.
REM
REM The node's own directory, C:\SLBBS\NODEn: Quillmark keeps the
REM node's start time there, in QUILn.DAT, and finds CONFIG.SL2 there
REM or through SLBBS. Quillmark adds a line for each BEGIN and END to
REM the log QUILLOG names, one per node here (QUIL3.LOG for node 3);
REM where SHARE runs, the nodes may share one log instead (SET
REM QUILLOG=C:\SLBBS\QUIL.LOG), since only Quillmark writes to it. This
REM batch file writes its own lines for trouble into the node's
REM directory, in TROUBLE.LOG, never into QUILLOG's file.
IF "%1"=="" GOTO NONODE
SET SLBBS=C:\SLBBS
SET QUILLOG=C:\SLBBS\QUIL%1.LOG
C:
CD \SLBBS\NODE%1
QUILMARK BEGIN
IF ERRORLEVEL 1 GOTO NOSTART

CD \DOORS\FEATURED
FEATURED.EXE
REM The door may have changed drive and directory: come back to the
REM node's directory, where BEGIN wrote QUILn.DAT.
C:
CD \SLBBS\NODE%1
QUILMARK END
IF ERRORLEVEL 12 GOTO RUNERROR
IF ERRORLEVEL 11 GOTO KEYWORD
IF ERRORLEVEL 10 GOTO OLDDOS
IF ERRORLEVEL 9 GOTO OLDCPU
IF ERRORLEVEL 8 GOTO NOMEMORY
IF ERRORLEVEL 3 GOTO RUNERROR
IF ERRORLEVEL 2 GOTO USERFILE
IF ERRORLEVEL 1 GOTO CONFIG
GOTO DONE

:NOSTART
REM BEGIN could not record the start time (its exit code is the
REM number of a runtime error, or 1, 2, 8, 9, 10 or 11): the caller plays
REM the door without getting the time back, and END is not run.
ECHO Node %1: QUILMARK BEGIN failed, no time given back >> TROUBLE.LOG
CD \DOORS\FEATURED
FEATURED.EXE
GOTO DONE

:RUNERROR
ECHO Node %1: QUILMARK END stopped with a runtime error >> TROUBLE.LOG
GOTO DONE

:KEYWORD
ECHO Node %1: QUILMARK END mistyped in NODE.BAT >> TROUBLE.LOG
GOTO DONE

:OLDDOS
ECHO Node %1: QUILMARK needs DOS 3.1 or later >> TROUBLE.LOG
GOTO DONE

:OLDCPU
ECHO Node %1: QUILMARK needs a 386 or later >> TROUBLE.LOG
GOTO DONE

:NOMEMORY
ECHO Node %1: not enough memory to run QUILMARK >> TROUBLE.LOG
GOTO DONE

:USERFILE
ECHO Node %1: USER.SL2 or ALIAS.SL2 read or write failed >> TROUBLE.LOG
GOTO DONE

:CONFIG
ECHO Node %1: CONFIG.SL2 unusable, run the CONFIG program >> TROUBLE.LOG
GOTO DONE

:NONODE
ECHO NODE.BAT needs the node number: NODE.BAT 1 for node 1
GOTO END

:DONE
SET QUILLOG=
C:
CD \SLBBS\NODE%1
:END
