// The question page's template: markup, styles and script in one document (one style and
// one script element, no handlers in the markup), nothing else loaded. Placeholders: {{LANG}}, {{DIR}}, {{TITLE}},
// {{TEXTE}}, {{SLUG}}.
#include "Kelvane/api/WebChatSeite.h"

namespace kelvane {

// Supplies the question page as one constant text whose script runs the chat in the browser. At
// the start load() fetches the shared stores, selects one and opens the password dialog if it is
// locked. ask() posts the question with at most twelve earlier messages and adds the streamed
// pieces to the answer until "[DONE]". A 401 takes the question out of the chat, forgets the
// password and parks the question in pending, from where the dialog's form sends it again. Chats
// and passwords are held per store in script variables and end with the page; the chosen store and
// session ids go to browser storage.
std::string_view WebChatSeite::vorlage() {
    // The raw string ends only at its KVPAGE mark, so quotes and backslashes in the page need no
    // escaping. In the script, busy allows one answer at a time across all stores. Each
    // openSource() takes a number from viewing and drops its reply if the counter has moved:
    // ticket 3 is stale once closing the viewer makes it 4. ask() splits the stream at blank lines
    // and puts the last piece back into buf, so an event cut between two reads is parsed whole.
    // Answers and document names are set through textContent, so markup in them shows as plain
    // text.
    static constexpr std::string_view text = R"KVPAGE(<!DOCTYPE html>
<html lang="{{LANG}}" dir="{{DIR}}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="robots" content="noindex">
<title>Kelvane – {{TITLE}}</title>
<style>
:root{--ink:#19233A;--paper:#F6F5F1;--surface:#FFFFFF;--line:#E3E1DA;--muted:#5B6270;--accent:#0D9488;--deep:#0B7C72;--tint:#E4F4F1;--danger:#B4232C;--fill:#0B7C72;--onFill:#FFFFFF;--chip:#0A6E65}
@media (prefers-color-scheme:dark){:root{--ink:#F3F2EE;--paper:#15181F;--surface:#1E222B;--line:#2E3340;--muted:#A4AAB8;--accent:#2DB4A5;--deep:#5BD0C2;--tint:rgba(45,180,165,.14);--danger:#F47C7C;--fill:#2DB4A5;--onFill:#15181F;--chip:#5BD0C2}}
*{box-sizing:border-box}
body{margin:0;font:15px/1.55 system-ui,-apple-system,"Segoe UI",sans-serif;color:var(--ink);background:var(--paper);display:flex;flex-direction:column;height:100vh}
header{display:flex;align-items:center;gap:12px;padding:10px 16px;border-bottom:1px solid var(--line);background:var(--surface);flex-wrap:wrap}
.mark{width:22px;height:22px;border-radius:6px;background:var(--accent)}
.brand{font-weight:600;font-size:1em;margin:0;margin-inline-end:auto}
.sr{position:absolute;width:1px;height:1px;padding:0;margin:-1px;overflow:hidden;clip:rect(0,0,0,0);white-space:nowrap;border:0}
select,button,input{font:inherit;color:inherit}
select,input{background:var(--surface);border:1px solid var(--line);border-radius:8px;padding:6px 10px}
button{background:var(--fill);color:var(--onFill);border:0;border-radius:8px;padding:7px 14px;cursor:pointer}
button:disabled{opacity:.5;cursor:default}
button.plain{background:transparent;color:var(--chip);border:1px solid var(--line)}
:focus-visible{outline:2px solid var(--deep);outline-offset:2px}
main{flex:1;display:flex;flex-direction:column;min-height:0}
#main{flex:1;overflow:auto;padding:16px}
#thread,#form,#footer{width:100%;max-width:820px;margin-inline:auto}
.msg{display:flex;margin:10px 0}
.msg.user{justify-content:flex-end}
.bubble{max-width:80%;padding:10px 14px;border-radius:14px;white-space:pre-wrap;overflow-wrap:anywhere;background:var(--surface);border:1px solid var(--line)}
.user .bubble{background:var(--fill);color:var(--onFill);border-color:var(--fill)}
.error .bubble,.problem{color:var(--danger)}
.problem{margin-top:6px;font-size:13px}
.src{margin-top:8px;font-size:13px;color:var(--muted)}
.src button{background:var(--tint);color:var(--chip);border-radius:999px;padding:2px 10px;margin-block:4px 0;margin-inline:0 4px;font-size:13px}
.time{font-size:12px;color:var(--muted);margin-top:6px}
.empty,.note{color:var(--muted);text-align:center;margin:24px 0}
.dots span{display:inline-block;width:7px;height:7px;border-radius:50%;background:var(--muted);margin:0 2px;animation:blink 1.2s infinite}
.dots span:nth-child(2){animation-delay:.2s}.dots span:nth-child(3){animation-delay:.4s}
@keyframes blink{0%,80%,100%{opacity:.2}40%{opacity:1}}
#form{display:flex;gap:8px;padding:10px 16px 0}
#q{flex:1;min-width:0}
#footer{font-size:12px;color:var(--muted);padding:6px 16px 12px}
dialog{background:var(--surface);color:var(--ink);border:0;border-radius:14px;padding:18px;width:calc(100% - 32px);max-width:520px}
dialog::backdrop{background:rgba(0,0,0,.45)}
#view{max-width:960px;max-height:92vh}
#view[open]{display:flex;flex-direction:column}
#viewBody{overflow:auto;margin-top:10px}
#viewBody img{max-width:100%}
.bar{display:flex;gap:8px;align-items:center;flex-wrap:wrap}
#viewTitle{margin-inline-end:auto;font-weight:600;min-width:0;overflow-wrap:anywhere}
#viewNote:empty{display:none}
#viewNote{color:var(--danger);margin:8px 0 0}
#pwTitle{margin-top:0;font-size:1.15em}
#viewTitle{font-size:1em;margin-block:0}
#pwLabel{display:block;font-size:13px;margin-bottom:4px}
#pw{width:100%}
#gateErr{color:var(--danger);min-height:1.5em}
.buttons{display:flex;gap:8px;justify-content:flex-end;flex-wrap:wrap}
@media (max-width:560px){#store{width:100%}.bubble{max-width:92%}}
</style>
</head>
<body>
<header><span class="mark" aria-hidden="true"></span><h1 class="brand">Kelvane<span class="sr"> – {{TITLE}}</span></h1>
<label id="storeLabel" for="store"></label><select id="store"></select>
<button id="newChat" class="plain" type="button"></button></header>
<main><div id="main"><div id="thread" aria-busy="false"></div></div>
<form id="form" autocomplete="off"><label id="qLabel" for="q" class="sr"></label><input id="q" enterkeyhint="send" autocomplete="off" disabled><button id="send" type="submit" disabled></button><button id="stop" class="plain" type="button" hidden></button></form>
<div id="footer"></div>
<div id="live" class="sr" role="status" aria-live="polite"></div></main>
<dialog id="gate" aria-labelledby="pwTitle" aria-describedby="pwHint"><form id="gateForm"><h2 id="pwTitle"></h2><p id="pwHint"></p>
<label id="pwLabel" for="pw"></label><input id="pw" type="password" autocomplete="current-password" spellcheck="false">
<div id="gateErr" role="alert"></div><div class="buttons"><button id="pwCancel" class="plain" type="button"></button><button id="pwGo" type="submit"></button></div></form></dialog>
<dialog id="view" aria-labelledby="viewTitle"><div class="bar"><h2 id="viewTitle"></h2>
<button id="viewDown" type="button"></button><button id="viewClose" class="plain" type="button"></button></div>
<p id="viewNote" role="alert"></p><div id="viewBody" tabindex="0"></div></dialog>
<script>
const T={{TEXTE}};
const START='{{SLUG}}';
const $=id=>document.getElementById(id);
const fmt=(t,v)=>(t||'').replace(/\{(\w+)\}/g,(m,k)=>v&&v[k]!==undefined?String(v[k]):'');
let stores=[],current=null,busy=false,running=null,pending=null,viewing=0,viewURL=null,viewed=null;
const chats={},passwords={};
let keyed=false;
function txt(id,key){$(id).textContent=T[key]||'';}
txt('stop','stop');txt('storeLabel','store');txt('newChat','newChat');txt('send','ask');txt('footer','footer');txt('qLabel','qLabel');
txt('pwHint','pwHint');txt('pwLabel','pwLabel');txt('pwGo','continue');txt('pwCancel','cancel');txt('viewDown','download');txt('viewClose','close');
function headers(extra){const h=Object.assign({},extra||{});if(current&&passwords[current.id])h['X-Web-Password-Encoded']=encodeURIComponent(passwords[current.id]);return h;}
function locked(){return !!(current&&current.protected&&!passwords[current.id]);}
function chat(){return current?(chats[current.id]=chats[current.id]||[]):[];}
function empty(text){current=null;$('q').disabled=true;$('send').disabled=true;const t=$('thread');t.textContent='';const d=document.createElement('div');d.className='empty';d.textContent=text;t.appendChild(d);}
// Seconds in the page's language: one decimal at most, "12" for 12.0, "0,1" in German.
function seconds(ms){const s=Math.round(ms/100)/10;try{return s.toLocaleString(document.documentElement.lang,{maximumFractionDigits:1});}catch(e){return String(s);}}
// The sources the answer cites by number; all of them when it cites none.
function cited(m){const marks=new Set();for(const x of (m.text||'').matchAll(/\[(\d+)\]/g))marks.add(Number(x[1]));
 const all=(m.sources||[]).map((s,i)=>[s,i+1]);const some=all.filter(([s,n])=>marks.has(n));return marks.size?some:all;}
function draw(){const t=$('thread');t.textContent='';
 for(const m of chat()){const row=document.createElement('div');row.className='msg '+m.role+(m.error?' error':'');
  const b=document.createElement('div');b.className='bubble';
  if(m.pending&&!m.text){b.innerHTML='<span class="dots" aria-hidden="true"><span></span><span></span><span></span></span>';}else{const s=document.createElement('span');s.dir='auto';s.textContent=m.text;b.appendChild(s);m.node=s;}
  if(m.problem&&m.text){const p=document.createElement('div');p.className='problem';p.textContent=m.problem;b.appendChild(p);}
  const list=m.role==='assistant'&&!m.pending?cited(m):[];
  if(list.length){const box=document.createElement('div');box.className='src';box.append(T.sourcesTitle||'');box.appendChild(document.createElement('br'));
   list.forEach(([s,n])=>{const k=document.createElement('button');k.type='button';k.textContent='['+n+'] '+(s.document||'')+(s.page?' \u00B7 '+fmt(T.page,{n:s.page}):'');k.onclick=()=>openSource(s);box.appendChild(k);});b.appendChild(box);}
  if(m.role==='assistant'&&m.seconds!==undefined&&!m.problem&&!m.error){const d=document.createElement('div');d.className='time';d.textContent=fmt(T.answeredIn,{s:m.seconds});b.appendChild(d);}
  row.appendChild(b);t.appendChild(row);}
 if(busy){const n=document.createElement('div');n.className='note';n.id='note';n.textContent=T.answering||'';t.appendChild(n);}
 // A protected store passed in the picker, or whose dialog was left, says what it needs.
 else if(locked()&&!chat().length){const n=document.createElement('div');n.className='empty';n.id='needsPassword';n.textContent=T.needsPassword||'';t.appendChild(n);}
 t.setAttribute('aria-busy',busy?'true':'false');
 $('main').scrollTop=$('main').scrollHeight;}
function note(text,bold){const n=$('note');if(!n)return;n.textContent='';if(bold){const b=document.createElement('b');b.textContent=text;n.appendChild(b);}else n.textContent=text;}
function gate(show,err){const g=$('gate');if(!show){if(g.open)g.close();return;}
 $('pwTitle').textContent=fmt(T.pwTitle,{store:current?current.name:''});$('gateErr').textContent=err?(T.pwWrong||''):'';$('pw').value='';
 if(!g.open)g.showModal();$('pw').focus();}
// Leaving the password dialog: back to the picker; the store is no longer remembered, so a
// reload does not ask again at once.
function declineGate(){if(!$('gate').open)return;pending=null;gate(false);
 if(current){try{if(localStorage.getItem('kelvane.web.store')===current.id)localStorage.removeItem('kelvane.web.store');}catch(e){}
  history.replaceState(null,'','/web/'+location.search);}
 draw();$('store').focus();}
// `chosen`: picked (a click, Enter, the address), not passed while moving with the arrow keys.
function select(s,chosen){current=s||null;if(!current){empty(T.noStores||'');return;}
 try{localStorage.setItem('kelvane.web.store',current.id);}catch(e){}
 history.replaceState(null,'','/web/'+current.slug+location.search);
 $('q').placeholder=fmt(T.placeholder,{store:current.name});$('q').disabled=false;$('send').disabled=busy;$('store').value=current.id;draw();
 gate(!!chosen&&locked());}
// The shared stores as the computer lists them now; false when the list could not be had.
async function fetchStores(){let r;try{r=await fetch('/web/projects');}catch(e){empty(T.offline||'');return false;}
 if(r.status===503){empty(T.webOff||'');return false;}
 let j;try{j=await r.json();}catch(e){empty(T.offline||'');return false;}
 stores=Array.isArray(j.projects)?j.projects:[];const sel=$('store');sel.textContent='';
 for(const s of stores){const o=document.createElement('option');o.value=s.id;o.textContent=s.name+(s.protected?' \uD83D\uDD12':'');sel.appendChild(o);}
 return true;}
async function load(){if(!await fetchStores())return;
 let remembered=null;try{remembered=localStorage.getItem('kelvane.web.store');}catch(e){}
 select(stores.find(s=>START&&s.slug===START)||stores.find(s=>s.id===remembered)||stores[0],true);}
// After a refusal the list is asked for again: a store no longer shared leaves the picker (its
// conversation stays on screen with the sentence that says so), and whether a store has a
// password is what the computer says now.
async function reloadStores(){const was=current;if(!await fetchStores())return;
 const now=was&&stores.find(s=>s.id===was.id);
 if(now){current=now;$('store').value=now.id;draw();return;}
 if(!stores.length){empty(T.noStores||'');return;}
 $('store').selectedIndex=-1;$('q').disabled=true;$('send').disabled=true;}
function sessionId(){const key='kelvane.web.session.'+current.id;let id=null;try{id=sessionStorage.getItem(key);}catch(e){}
 if(!id){id=(window.crypto&&crypto.randomUUID)?crypto.randomUUID():(Date.now()+''+Math.random());try{sessionStorage.setItem(key,id);}catch(e){}}return id;}
// What a colleague is told for a refused request: the page's own sentence, never the server's.
function refusal(status,j){if(status===404)return T.notShared;if(status===503&&j&&j.webOff)return T.webOff;
 if(status===429&&j&&j.retryAfter)return fmt(T.tooManyTries,{s:j.retryAfter});
 if(status===503||status===429)return T.busy;return T.failed;}
async function ask(question){if(!current||busy)return;
 if(locked()){pending=question;gate(true);return;}
 const store=current,list=chat(),earlier=list.filter(m=>!m.error&&!m.problem).slice(-12).map(m=>({role:m.role,text:m.text}));
 const user={role:'user',text:question},answer={role:'assistant',text:'',sources:[],pending:true};
 const control=new AbortController();running=control;$('stop').hidden=false;$('live').textContent=T.answering||'';
 list.push(user,answer);busy=true;$('send').disabled=true;draw();const started=Date.now();const sent=!!passwords[store.id];
 let done=false;const finish=()=>{if(done)return;done=true;busy=false;answer.pending=false;if(running===control)running=null;$('stop').hidden=true;
  if(answer.notice&&T[answer.notice])answer.text=T[answer.notice];
  answer.seconds=seconds(Date.now()-started);$('send').disabled=!current;if(current===store)draw();
  $('live').textContent=[answer.text,answer.problem].filter(Boolean).join(' ');$('q').focus();};
  // A failure keeps what was streamed: the sentence goes below it, or stands alone.
 const fail=(sentence)=>{if(answer.text)answer.problem=sentence;else{answer.text=sentence;answer.error=true;}};
 let r;try{r=await fetch('/web/ask?project='+encodeURIComponent(store.id),{method:'POST',headers:headers({'Content-Type':'application/json'}),body:JSON.stringify({project:store.id,question:question,session:sessionId(),history:earlier}),signal:control.signal});}
 catch(e){fail((control.signal.aborted?T.stopped:T.offline)||'');finish();return;}
 if(r.status===401){list.splice(list.indexOf(user),2);busy=false;running=null;$('stop').hidden=true;$('send').disabled=false;delete passwords[store.id];pending=question;
  // The list thought the store open: it has a password now.
  if(!store.protected){store.protected=true;reloadStores();}draw();if(current===store)gate(true,sent);return;}
 if(!r.ok){let j=null;try{j=await r.json();}catch(e){}fail(refusal(r.status,j)||'');finish();if(r.status===404)reloadStores();return;}
 let complete=false,failed=false;
 try{const reader=r.body.getReader(),dec=new TextDecoder();let buf='',first=true;
  for(;;){const {value,done:end}=await reader.read();if(end)break;buf+=dec.decode(value,{stream:true});
   const parts=buf.split('\n\n');buf=parts.pop();
   for(const ev of parts)for(const line of ev.split('\n')){if(!line.startsWith('data: '))continue;const data=line.slice(6).trim();if(data==='[DONE]'){complete=true;continue;}
    let o;try{o=JSON.parse(data);}catch(e){continue;}
    if(o.kelvane_queue){note(T.queue||'',true);$('live').textContent=T.queue||'';continue;}
    if(typeof o.kelvane_notice==='string'){answer.notice=o.kelvane_notice;continue;}
    if(o.error){failed=true;const code=o.error&&o.error.code;fail((code==='store_not_ready'?T.notReady:code==='stopped'?T.cutOff:code==='web_off'?T.webOff:code==='not_shared'?T.notShared:code==='password_changed'?T.pwWrong:T.failed)||'');}
    const c=o.choices&&o.choices[0]&&o.choices[0].delta&&o.choices[0].delta.content;
    if(c&&!failed){answer.text+=c;if(first){first=false;answer.pending=false;if(current===store)draw();note(T.answering||'');}else if(answer.node)answer.node.textContent=answer.text;
     $('main').scrollTop=$('main').scrollHeight;}
    if(o.choices&&o.choices[0]&&o.choices[0].finish_reason==='length')answer.limit=true;
    if(Array.isArray(o.sources))answer.sources=o.sources;}}}
 catch(e){if(!failed){failed=true;fail((control.signal.aborted?T.stopped:answer.text?T.cutOff:T.offline)||'');}}
 // Without "[DONE]" the answer did not come to its end.
 if(!complete&&!failed)fail(T.cutOff||'');
 // The model stopped at its length limit: the text stays, with a line that it is not whole.
 else if(!failed&&answer.limit)fail(T.lengthLimit||'');
 finish();}
function closeView(){const v=$('view');if(v.open)v.close();viewing++;viewed=null;if(viewURL){URL.revokeObjectURL(viewURL);viewURL=null;}}
// What the viewer says for a refused page or file.
async function docProblem(r,fallback){let j=null;try{j=await r.json();}catch(e){}const code=j&&j.code;
 if(code==='document_unknown')return T.docGone;if(code==='file_missing')return T.fileMissing;
 if(r.status===404)return T.notShared;if(r.status===503&&j&&j.webOff)return T.webOff;
 if(r.status===429&&j&&j.retryAfter)return fmt(T.tooManyTries,{s:j.retryAfter});if(r.status===503||r.status===429)return T.busy;return fallback;}
async function openSource(s){if(!s.docId)return;const ticket=++viewing;const body=$('viewBody');viewed=s;
 const title=(s.document||'')+(s.page?' \u00B7 '+fmt(T.page,{n:s.page}):'');
 $('viewTitle').textContent=title;$('viewNote').textContent='';body.textContent=T.loading||'';if(!$('view').open)$('view').showModal();$('viewClose').focus();
 let r;try{r=await fetch('/web/page?doc='+encodeURIComponent(s.docId)+'&page='+(s.page||1),{headers:headers()});}catch(e){if(ticket===viewing)body.textContent=T.offline||'';return;}
 if(ticket!==viewing)return;
 if(r.status===401){closeView();if(current)delete passwords[current.id];gate(true,true);return;}
 if(r.status===415){body.textContent=T.noPreview||'';return;}
 if(!r.ok){const text=await docProblem(r,T.previewFailed);if(ticket===viewing)body.textContent=text||'';return;}
 const blob=await r.blob();if(ticket!==viewing)return;if(viewURL)URL.revokeObjectURL(viewURL);viewURL=URL.createObjectURL(blob);
 body.textContent='';const img=document.createElement('img');img.src=viewURL;img.alt=title;body.appendChild(img);}
// The name the server gives the file (with its extension), else the source's name.
function savedName(r,s){const h=r.headers.get('content-disposition')||'';const m=h.match(/filename\*=UTF-8''([^;]+)/i);
 if(m){try{return decodeURIComponent(m[1]);}catch(e){}}return s.document||'document';}
async function download(){const s=viewed;if(!s)return;const ticket=viewing;let r;
 try{r=await fetch('/web/file?doc='+encodeURIComponent(s.docId),{headers:headers()});}catch(e){if(ticket===viewing)$('viewNote').textContent=T.offline||'';return;}
 if(r.status===401){closeView();if(current)delete passwords[current.id];gate(true,true);return;}
 if(!r.ok){const text=await docProblem(r,T.downloadFailed);if(ticket===viewing)$('viewNote').textContent=text||'';return;}
 const url=URL.createObjectURL(await r.blob());const a=document.createElement('a');a.href=url;a.download=savedName(r,s);document.body.appendChild(a);a.click();a.remove();setTimeout(()=>URL.revokeObjectURL(url),60000);}
$('viewDown').onclick=download;
$('viewClose').onclick=closeView;
$('pwCancel').onclick=declineGate;
// Esc and a click beside the panel leave either dialog.
$('view').addEventListener('cancel',e=>{e.preventDefault();closeView();});
$('gate').addEventListener('cancel',e=>{e.preventDefault();declineGate();});
for(const [id,leave] of [['view',closeView],['gate',declineGate]])$(id).addEventListener('click',e=>{if(e.target!==$(id))return;
 const r=$(id).getBoundingClientRect();if(e.clientX<r.left||e.clientX>r.right||e.clientY<r.top||e.clientY>r.bottom)leave();});
// Tab and Shift+Tab go round inside an open dialog, never to the page behind it.
document.addEventListener('keydown',e=>{if(e.key!=='Tab')return;const d=$('view').open?$('view'):$('gate').open?$('gate'):null;if(!d)return;
 const f=[...d.querySelectorAll('button,input,select,[tabindex="0"]')].filter(x=>!x.disabled&&x.getClientRects().length);if(!f.length)return;
 const at=f.indexOf(document.activeElement);e.preventDefault();f[(at<0?0:at+(e.shiftKey?f.length-1:1))%f.length].focus();});
// Arrow keys (and typing a name) move through the picker and show each store; a password is
// asked for only when a store is picked: with the mouse, or Enter on the picker.
$('store').onchange=()=>select(stores.find(s=>s.id===$('store').value),!keyed);
$('store').addEventListener('keydown',e=>{if(e.key==='Enter'){e.preventDefault();keyed=false;if(current&&locked())gate(true);return;}
 if(e.key!=='Tab'&&e.key!=='Escape')keyed=true;});
$('store').addEventListener('keyup',()=>{keyed=false;});
$('store').addEventListener('mousedown',()=>{keyed=false;});
// Stopping closes the connection: the computer stops the model's answer.
$('stop').onclick=()=>{if(running)running.abort();$('q').focus();};
$('newChat').onclick=()=>{if(!current)return;if(running)running.abort();chats[current.id]=[];try{sessionStorage.removeItem('kelvane.web.session.'+current.id);}catch(e){}draw();$('q').focus();};
$('form').onsubmit=e=>{e.preventDefault();const q=$('q').value.trim();if(!q)return;$('q').value='';ask(q);};
$('gateForm').onsubmit=e=>{e.preventDefault();const p=$('pw').value;if(!p||!current)return;passwords[current.id]=p;gate(false);
 if(pending!==null){const q=pending;pending=null;ask(q);}else $('q').focus();};
load();
</script>
</body>
</html>
)KVPAGE";
    // The view points at static storage, so it stays valid for the whole run and calling this
    // costs no copy. The placeholders are still in it; html() copies the text and fills them in.
    // They are matched letter by letter, so one renamed here alone would reach the browser
    // unfilled. {{TITLE}} occurs twice and the others once. {{SLUG}} stands between quotes in the
    // script, while {{TEXTE}} must have none, since an object is put there and not a string.
    return text;
}

}  // namespace kelvane
