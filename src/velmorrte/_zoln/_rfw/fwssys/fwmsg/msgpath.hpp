#pragma once
// The message path as one walk, its send side and its delivery side, and every piece of
// state it keeps beyond one send or delivery, each with its owner and the rule under which
// it still holds. Nothing here is code: the entries point to where each lives. A new piece
// of kept state is listed here or not added; none may hold an object of the application
// past the application's letting go.
//
// The walk of one send, on the sending task's thread, attached:
//  1. _XMsgDirectorImpl::_SendXMsg (xmsgdirectorimpl.cpp) opens the send's scopes: the
//     owed wakes and the task views of the one operation.
//  2. _XMsgRequestRun (xmsgsendrequest.cpp): the request's checks in rule order. The
//     sender from the calling thread's own task and its connection's view up (below), in
//     one reading (_LcManager::_SenderView: the view, the task, its emblem and its id, the
//     task's own, which its mirror took when the connection bound it); the
//     receiver, once per send: one named by a plain id found from the task table's row to
//     its connection, which holds the view of its task object up (lcdirector_queries.cpp,
//     _ReceiverView), the one view every check after reads, whether it runs, stops or
//     cancels one read of its state; any other by the manager's look-up, its view kept in
//     the send's view scope. Labels and cluster (a pair the cluster map holds without the
//     director's class lock), payload; the header's fields checked and the message made
//     over them, its header objects made only when a layer asks for the header. A send by
//     plain ids in the calling task's own name to a receiver its row led to has its ids
//     admitted already: the header checks only the emblems found and their queues
//     (_FwEnvelopeHeader::_AdmittedFields), the full checks where any of that refuses.
//  3. HandOver makes the message in transit (plainmsg.hpp: the message, the receiver found,
//     the header's fields read once) -> the app task's hand-over (apptask_ops.cpp,
//     _AppTaskHandOver, the message director's hook): the sender's framework task
//     as the request found it (the thread's own, with the sender's id; else by that id),
//     its phase read once (_MsgSenderRead, ifmsgsender.hpp), its connection (for the
//     thread's own task the one its view up was made from, which the send's view scope
//     holds; apptaskconn_msg.cpp) under the connection's mutex, its driver or runnable
//     (absrunner_intake.cpp), whose state questions that reading answers when the task it
//     drives is that very task, its send's shared steps (absrunner_intake.cpp: sendable,
//     internal or not, the dispatcher found) in line with it; the dispatcher's entry takes
//     the sender's answers on the message's header (_SvcDispatcher::DispatchServed).
//  4. The dispatcher (svcdisp.cpp): the serving checks on one reading per delivery
//     (_SvcDispatcher::_Serving: its class judged once and again only when its version tag
//     moved, its driving task and run gate found once, the phase and the gate's state read
//     at each check), the registry's targets under ma_
//     (the one card that names the receiver, of an agent that serves in one reading, is
//     answered without its validity asked), under md_ each target's agent serves it: one
//     reading of the receiver's driving task says whether it operates and gives its id (the
//     id the request found, when that task is the receiver it found) and the push onto its
//     external queue of the message's back-log item itself, held in C++ as the queue's entry
//     (fwfifo_entry.hpp; its Python item made only if Python pops it); the receiver's wake is
//     owed to the send's end.
//     An application message whose payload travels inside its dump takes one walk
//     (_SvcDispatcher::DispatchServed): the dump, the receiver's one card found by the
//     header's receiver (no list made), the serve and its stop checks; the layered
//     delivery's state (targets, pending, reports) is made only where the walk turns off.
//     What each target is pushed is the message's one record (xmsgwire.cpp): the header's
//     fields, the unique id and the payload's contents copied once (cargo_copy.hpp), the
//     values that cannot change shared with the sender's. The walk hands it down as a C++
//     hold (_DispPushArgs::wire, no msgDump); its face (a capsule) is made only by a reader
//     that needs the dump as an object (_DispPushDumpOf): the turn-off to the layered
//     delivery, an agent of Python, the queued item's making.
//
// Kept across sends (owner; holds while):
//  - The view of a task object up from its connection (apptaskconn.hpp, _upView; made by
//    _XtView::UpFrom and Pinned at the first send that walks the chain whole). The
//    connection's, read by any send; taken while every layer's class keeps the version tag
//    it was judged by (IsCurrent), each state read anew; let go where the mirror's link to
//    the connection goes (its detachment, the release), so it holds only what the chain
//    holds (the connection's own object among them, until then).
//  - The sending run's own task and its connection's view up (lcdirector_queries.cpp,
//    lcdirOwn). The host thread's own, found by the run's look-up of its own task object;
//    while the same task runs on the thread and the view IsCurrent, each state read anew.
//    Given back when the thread's run ends.
//  - The mode word at which a lifecycle client last found the framework's own delegate in
//    normal mode (lcdelegateclient.hpp, normalAt_): the send's three questions whether the
//    mode is normal (the task manager's API, the connection). The client's, any thread;
//    while the word holds that value, which every writer of the delegate's mode and
//    validity and of the client's binding moves.
//  - Task table rows by id and by thread (taskdirectorimpl.cpp, TDirRowMemo). Each thread's
//    own, four weak rows; while the table's generation is unchanged. Holds no task.
//  - Classes judged to keep a layer's query members (apptask_query.cpp, XtqKept/xtqKnown).
//    Process-wide, by class version tag; a changed class has a new tag, a dead one leaves.
//  - Classes judged to keep an overridable member (absrunner_state_py.hpp,
//    _RblKeptMembers): the agent's members in each dispatch agent, the dispatcher's
//    _DispatchMessage, the connection operator's _SendMessage, the dispatcher's own
//    driving-task queries. Per holder, by class version tag; an instance attribute that
//    may shadow a method is asked at each question.
//  - A dispatch agent's driving task and external queue (absrunner_intake.cpp,
//    _RblDispAgent::task_ and xq_). The agent's, which the registration holds with the
//    runnable's face; while the face's field holds that very object (the task's also while
//    its class keeps the version tag its C++ part was judged for). Every task and queue the
//    agent found (one each, and none once the runnable's clean-up empties the fields) stays
//    kept with the agent (_KeptShared), so a delivery reads them without a count or a lock.
//  - The dispatcher's registry (svcdisp.hpp, tr_) and a service's run gate (afwfacility_py.hpp,
//    ssm_): the dispatcher's and the service's, each set once by its set-up and kept
//    (_KeptShared) until its holder goes; a delivery reads both as plain pointers, a
//    cleaned-up registry answering as cleaned up.
//  - The dispatcher runnable's face and C++ runnable as its construction published them
//    (absrunner.cpp, publishedDispatcher, beside the class attributes). Process-wide, on
//    builds with the interpreter lock; a send takes the C++ runnable while the class
//    attribute holds that very face; the next dispatcher's construction replaces both.
//  - Classes and interfaces of the API (_PyProcessRef in each file of the walk).
//    Process-wide, for the life of the one interpreter.
//  - The message director's class as its module's dictionary holds it (apptaskagent.cpp,
//    ataDirectorSeen). Process-wide, borrowed, on builds with the interpreter lock only;
//    while that dictionary is unchanged: a dictionary watcher forgets it before any change.
//
// Kept within one send only:
//  - Owed wakes (owed_wakes.hpp): made at the send scope's end, at a detach, and before
//    Python code the send does not own runs.
//  - The task views of the operation (apptask_query.hpp, _XtViewScope): the sender's and
//    the receiver's, dropped at the end of the send.
//  - The emblems the look-ups found (_FoundEmblems) for the header's checks, and the
//    API director's reading (_FwApiReading) for the request's gate queries and look-ups:
//    the director, it as the lifecycle manager (which the request then asks directly, its
//    error state and both look-ups), and the gates of the manager's look-ups without its
//    lock (_LcLookupGates, with the runtime's own task manager by its exact type) as the
//    first of them read them; a director read anew after a registration reads its own.
//  - The receiver's view, its connection's adopted by the send's view scope: the mirror's
//    link to the connection taken as its connection holds it, every state read anew.
//  - The sender's own framework task (_BuiltXMsg.senderTask) and the receiver as the
//    request found it from its row (_BuiltXMsg.receiver, xmsgreceiver.hpp: its framework
//    task, connection, emblem and id) for the hand-over, carried on to the dispatcher's
//    agent by the message in transit (_MsgInTransit::_receiverFound); their states are
//    read anew.
//  - The plain walk's hold on the message's record (svcdisp.cpp, DispatchServed), let go
//    at the walk's end: each receiver's item holds its own.
//
// The delivery side, from the receiver's queue to the hook and the message's clean-up.
// The walk of one delivery, on the receiving task's thread, attached:
//  1. _RblExecuteAutoManagedExtQueue (absrunner_queues.cpp): the run phase finds once its
//     runnable's C++ object, the message hook's executor and fields, the connection's part,
//     the views' class and the rebuilder (QueueRunPhase); QueueMessageDrivenStep waits
//     detached on the external queue (fwfifo_core.hpp) and pops all it holds as the
//     batch, under the queue's lock once (_FwQueue::PopAll).
//  2. QueueProcessExternalBatch: per message one delivery record (absrunner_delivery.hpp,
//     _RblDelivery: the runnable's C++ object and connection, the one view of the driving
//     task, whether the face and the connection keep their delivery members) for the whole
//     delivery (the run count, the user-error clear, the state mapping, the executor, the
//     hook's body and the checks after it), judged again only after Python code may have
//     run (an override, the rebuild, the hook); the first message of a step takes the
//     step's state mapping while only C++ ran since it; the message rebuilt from its
//     back-log item (absrunner_msg.cpp, _SvcDispatcher::_DeserializeMsg), which holds
//     the plain walk's record itself (_XMsgWireRef; its dump object made only for a rebuild
//     that asks for one, a _DeserializeMsg override), its payload restored and its header
//     objects made at the first read of each (until then the copy answers from the
//     record's fields): the payload over the record's contents themselves when the item
//     held the record alone (_XMsgCoreTakingRecord), else over a copy of them; a
//     plain one reaches the runtime's view named by a bare handle (plainmsg.hpp,
//     _BareXMsgOf, _BareXMsgIn), no object of its own, its face made only where Python is
//     given the message itself.
//  3. QueueHandToHook (the record judged again unless no Python code ran since its
//     judgement: a plain task's mapping, a bare message's rebuild, the runtime's own view
//     made in C++, _GbindMessageViews::MakesInCpp) -> for the runtime's own body, no
//     callback and a plain task, one walk on the record (_RblMessageHookCall::Deliver,
//     absrunner_xtor.cpp: the task's phase, the body, the hook's end as Run ends it, then
//     step 4 as _RblEvalAfterCall, absrunner_eval.cpp, shared with _RblEvalXR), else
//     _RblEvalXR -> the executor's Run; the body reads the record: it asks its view whether the task runs
//     (apptaskrbl.cpp), answered by
//     the step's mapping while the record is fresh, the application's task object found
//     through the connection's mirror as published (apptaskconn.hpp, mirror_) -> the
//     application's hook, the one Python call. Its reads of the view's and the payload's
//     queries reach their C++ bodies from the host's look-up itself (getset descriptors,
//     gbindad_msg_py.cpp, gbindad_payload_py.cpp), the payload object made at the first read;
//     the header view's read the C++ header of a framework header whose class answers with
//     the runtime's own bodies (gbindad_msg_py.cpp, XmsgPlainHeader).
//  4. After the hook, the face's members judged once for the mode check and the error
//     processing (again only where the mode check ran Python code), the delivery's view
//     for whether the task aborts or ceases and the
//     error handler's reading of its owner; the error processing reads one word while nothing
//     is filed (pcfaulthandler.hpp, filings_), the mode check and the error processing's
//     delegate question the mode word (lcmodeword.hpp) beside the value under which the
//     client's last mode update found no change.
//  5. The clean-up: the back-log item releases the rebuilt message, its payload and the
//     header, when one was made; a message that no Python object holds (no face, no
//     header object, the bare handle let go of it, its payload and container counted to it
//     alone) in one step (_XMsgCoreImpl::_ReleaseDelivered), the rest through each part's
//     clean-up.
//
// Kept across deliveries (owner; holds while):
//  - The run phase's findings (absrunner_queues.cpp, QueueRunPhase): the runnable's C++
//    object, the executor's fields (_RblMessageHookCall, with the C++ body its hook runs and
//    the phase its phase member names, judged with them), the connection's part, the views'
//    class (_GbindMessageViews), the rebuilder (_ARBackLogItem::_RebuilderMemo), the room
//    of the step's batch and of its pop (empty between steps), the executor's guide, the task
//    API context set on the driving task for the whole run phase (QueueContextSwap). The run
//    phase's own, on its thread; the executor's while its tag stands (its clean-up empties
//    it), the connection's while the runnable's field holds that very object, the context's
//    while the field holds its very task, the classes while their version tags do.
//  - The driving task and its C++ part (absrunner_state_py.hpp, _RblTaskMemo and its
//    scope). The run phase's (message-driven, or the run cycles', absrunner_cycle.cpp), on
//    its thread; while the runnable's field holds that very task object of the class
//    version judged. Dropped with the run phase.
//  - The driving task's emblem, error holder and life-sign block, which each delivery
//    reads as plain pointers (acoretask.hpp, _KeptShared). The task's; every object a
//    field held stays until the task goes, a cleaned-up one answering as cleaned up.
//  - Classes judged to keep the delivery's members (absrunner_state_py.hpp,
//    kRblDeliveryMembers in each runnable; _AbsRunnable::tq_ for the task queries). Per
//    runnable, by class version tag.
//  - The mode word under which a client's mode update last found no change
//    (lcdelegateclient.hpp, quiet_). The client's, on the thread that updates its mode;
//    while the word holds that value, which every writer of what the update reads moves.
//  - The message view the last hook was given, emptied at its end (gbind_py.hpp,
//    _GbindMessageViews::spare_). The run phase's, on its thread; kept only while nothing
//    else holds it (no reference, no weak reference; its attributes dropped, its message
//    let go, a header view it made dropped where it held it alone), filled for the next
//    message while the view class judged stands and it is still held here alone. Dropped
//    with the run phase or a new judgement.
//  - The message and the payload object that the last one-step release of a delivered
//    message let go (xmsgcoreimpl.hpp, _XMsgSpare, held by the rebuilder of the run phase,
//    _ARBackLogItem::_RebuilderMemo). The run phase's, on its thread, reached by that
//    thread's restores while the run phase stands. The message kept only as that release
//    leaves it (held by nothing else, nothing in it but the cleaned-up flag), taken by the
//    next restored copy over fields; the payload only as it finds it (no weak reference,
//    its attributes let go; a marshaled container, cleaned up, left in its slot for the
//    next restore's dictionary, any other let go), filled by the next restore of a plain
//    payload. Either taken only while it is still held there alone. Beside them, of the
//    last message the thread sent from its run phase, the container that read the send's
//    dictionary in place, cleaned up with that message (held by nothing else, no face),
//    which the next send's payload made without its object takes for its dictionary. And the
//    bare handle that named the last delivered message to its hook's view (plainmsg.hpp),
//    pointed at the next while it is held there alone (else left to Python, a new one made);
//    it lets go of its message at that message's clean-up while it is held there alone.
//    And up to four freed blocks of one size, of back-log items and messages' records
//    (thread_spare.hpp, _SpareBlocks), memory only, which the thread's sends make their
//    items and records in.
//  - Enumeration members and attribute names (_RblMember, _RblName). Process-wide, for the
//    life of the one interpreter.
//  - Classes judged to answer the header view's framework-header members and its _Detach
//    with the runtime's own bodies (gbindad_msg_py.cpp, the _PyHookName words of
//    XmsgPlainHeader and XmsgLetUnsharedHeaderGo). Process-wide, by class version tag.
//
// Kept within one delivery only:
//  - The back-log item and the message rebuilt of it, released by the item's clean-up.
//  - The record's contents, once a rebuild that held the record alone took them: the
//    rebuilt message's, until its payload is read (then the payload's container's) or
//    its clean-up drops them unread.
//  - The delivery record (_RblDelivery), on the batch's stack: its judgements stand
//    until Python code may have run, after which its maker or the layer after the hook
//    judges them again; while fresh (no Python code since), its view's phase as last read
//    answers the check points up to the hook.
//  - The task view of the message (the first message's: the step's last state mapping's),
//    while the runnable's field holds its very task of the class version judged (the view
//    keeps that version's tag); each state question at a check point reads the task's
//    phase anew.
//  - Whether the face keeps all its delivery members (_RblFaceKeepsDelivery), judged
//    again after any Python code.
